// What a new user meets on a first visit: the monitoring page opens on a station the user
// may query, a logout during a load ends quietly, the first load leaves no errors in the
// console, the alert search finds an alert by its factor, and every platform time on a
// page is Beijing time whatever zone the browser runs in (run with E2E_TZ to check that).
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, notificationsGone, eventually, localOrigin, DEMO_NAMES } from '../lib/harness.mjs'

const MN = '32011600000001'
let stack

before(async () => { stack = await startStack() })
after(() => stack?.stop())

async function open(page, hash) {
  await notificationsGone(page).catch(() => {})
  await page.evaluate((h) => { location.hash = h }, hash)
}

// "YYYY-MM-DD HH:mm:ss" of an instant in Beijing time, computed here without the browser.
const beijingText = (ms) => new Date(ms + 8 * 3600_000).toISOString().slice(0, 19).replace('T', ' ')
const parseBeijing = (text) => Date.parse(text.replace(' ', 'T') + '+08:00')

test('the monitoring data page opens on a station the enterprise administrator may query', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'ent.admin')
    // the administrator manages an MN that is not bound to a station yet
    const bindings = await s.page.evaluate(async () => {
      const raw = localStorage.getItem('corvane.BUSINESS:token') || ''
      const token = raw.startsWith('"') ? JSON.parse(raw) : raw
      const r = await fetch('/api/hj212-service/station-mn-binding/all', { headers: { authorization: 'Bearer ' + token, 'x-app-client': 'BUSINESS' } })
      return (await r.json()).data
    })
    assert.ok(bindings.some((b) => !b.stationCode), 'an unbound MN is listed for this user')

    await open(s.page, '#/hj212/history')
    const table = s.page.locator('.hj212-data-table')
    await table.locator('tbody tr').first().waitFor()
    const queries = await eventually(async () => {
      const list = await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since })
      return list.length ? list : null
    }, { message: 'the first query' })
    for (const q of queries) {
      assert.equal(q.status, 200)
      const mn = new URLSearchParams(q.query).get('mnNumber')
      assert.ok(bindings.find((b) => b.mnNumber === mn)?.stationCode, `queried MN ${mn} is bound to a station`)
    }
    assert.equal(await s.page.getByText('查询失败，请重试').count(), 0)
    assert.equal(await s.page.getByText('您没有权限访问此站点，请联系站点负责人').count(), 0)

    // the unbound MN is not offered at all
    await s.page.locator('.hj212-query__form .el-select').first().click()
    const options = s.page.locator('.el-select-dropdown__item:visible')
    await options.first().waitFor()
    const labels = await options.allInnerTexts()
    assert.ok(labels.length > 0)
    assert.ok(labels.every((l) => !l.includes('未绑定站点')), `options: ${labels.join(' | ')}`)
  })
})

test('a logout while a page is still loading ends without a session-expired message', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await notificationsGone(s.page).catch(() => {})
    const since = await stack.sim.lastSeq()
    // the data query is held while the user logs out; the logout answer arrives last
    await stack.sim.control('faults', { status: 0, delayMs: 6000, path: '/api/hj212-service/time-range-data' })
    await stack.sim.control('faults', { status: 0, delayMs: 10000, path: '/api/auth-service/saas-logout', method: 'POST' })
    await open(s.page, `#/hj212/history?mnNumber=${MN}`)
    await eventually(async () => (await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since })).length > 0, { message: 'the held query' })

    await s.page.getByText(DEMO_NAMES['station.manager'], { exact: true }).first().click()
    await s.page.getByRole('menuitem', { name: '退出登录' }).click()
    await s.page.getByRole('dialog').filter({ hasText: '确定要退出登录吗？' }).getByRole('button', { name: '确定' }).click()
    await eventually(async () => (await stack.sim.requests({ path: '/api/auth-service/saas-logout', since })).length > 0, { message: 'the logout call' })
    // the server ends the session while its logout answer is still on the way
    const me = await stack.sim.control('accounts')
    const userCode = (me.accounts ?? me).find((a) => a.username === 'station.manager')?.userCode
    assert.ok(userCode, 'the demo account has a user code')
    await stack.sim.control('sessions/revoke', { userCode })

    // the held query comes back 401 before the logout answer
    await eventually(async () => {
      const list = await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since })
      return list.some((r) => r.status === 401)
    }, { message: 'the held query answered 401' })
    await s.page.waitForURL((url) => url.hash.startsWith('#/login'), { timeout: 20000 })
    await s.page.locator('.el-message', { hasText: '已退出登录' }).first().waitFor()
    await s.page.getByPlaceholder('用户名或手机号').waitFor()
    // nothing of an expired session: no warning on the login page, no message, no expired address
    assert.ok(!s.page.url().includes('session=expired'), s.page.url())
    assert.equal(await s.page.getByText('登录已过期，请重新登录').count(), 0)
    const refreshes = await stack.sim.requests({ path: '/api/auth-service/saas-refresh', since })
    assert.equal(refreshes.length, 0, 'no refresh was tried for the ended session')
  })
})

test('login and the first pages leave no errors in the console: icon, avatar and routes', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'ent.admin')
    // the header shows the avatar fetched from its own path
    await s.page.locator('.app-header__user img').waitFor()
    const avatars = await stack.sim.requests({ path: '/uploads/avatars/*', since })
    assert.ok(avatars.length > 0 && avatars.every((r) => r.status === 200), JSON.stringify(avatars.map((r) => [r.path, r.status])))
    await open(s.page, `#/hj212/history`)
    await s.page.locator('.hj212-data-table tbody tr').first().waitFor()

    const icon = await s.page.evaluate(async () => {
      const r = await fetch('/favicon.ico')
      return { status: r.status, type: r.headers.get('content-type'), size: (await r.arrayBuffer()).byteLength }
    })
    assert.equal(icon.status, 200)
    assert.ok(icon.size > 0)
    const link = await s.page.evaluate(() => document.querySelector('link[rel="icon"]')?.getAttribute('href'))
    assert.equal(link, '/favicon.ico')

    const faults = s.consoleLog.filter((l) => /\[http 4\d\d\]|\[pageerror\]|缺少组件|\/api\/uploads\//.test(l))
    assert.deepEqual(faults, [])
  })
})

test('the help entry shows the platform help inside the console', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await open(s.page, '#/help-center')
    const frame = s.page.locator('iframe.iframe-view__frame')
    await frame.waitFor()
    assert.equal(await frame.getAttribute('src'), `${localOrigin}/files/help/index.html`)
    await s.page.frameLocator('iframe.iframe-view__frame').getByText('Corvane 运维平台帮助中心').waitFor()
    assert.equal(await s.page.getByText('未找到该页面的外链地址').count(), 0)
  })
})

test('the open-alert search finds an alert by its factor and says when a filter hides everything', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await open(s.page, '#/hj212/alert?tab=records')
    const list = s.page.locator('.el-tab-pane:visible')
    const rows = list.locator('.el-table__body-wrapper tbody tr')
    await rows.first().waitFor()
    const search = list.getByPlaceholder('MN / 消息 / 站点名称或编码')
    await search.fill('COD')
    await eventually(async () => {
      const texts = await rows.allInnerTexts()
      return texts.length > 0 && texts.every((r) => r.includes('COD'))
    }, { message: 'only COD alerts listed' })
    await search.fill('没有这样的告警')
    await list.getByText('没有符合筛选条件的告警').waitFor()
    assert.equal(await list.getByText('暂无未解除告警').count(), 0)
  })
})

test('platform times are Beijing time in every part of a page, whatever the browser zone', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const zone = await s.page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone)
    if (process.env.E2E_TZ) assert.equal(zone, process.env.E2E_TZ, 'the browser runs in the asked zone')
    t.diagnostic(`browser time zone: ${zone}`)
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'station.manager')
    await open(s.page, `#/hj212/history?mnNumber=${MN}`)
    await s.page.locator('.hj212-data-table tbody tr').first().waitFor()
    const [query] = await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since })
    const params = new URLSearchParams(query.query)
    // the default range ends now, written in Beijing time
    const end = parseBeijing(params.get('endTime'))
    assert.ok(Math.abs(end - Date.now()) < 5 * 60_000, `endTime ${params.get('endTime')} vs Beijing now ${beijingText(Date.now())}`)
    const pickerTexts = await s.page.locator('.hj212-query__form .el-range-input').evaluateAll((inputs) => inputs.map((i) => i.value))
    assert.deepEqual(pickerTexts, [params.get('startTime'), params.get('endTime')])

    // the export dialog opens on the same range
    await s.page.getByRole('button', { name: '导出 CSV' }).click()
    const dialog = s.page.getByRole('dialog', { name: 'HJ212 完整数据导出' })
    await dialog.waitFor()
    const exportTexts = await dialog.locator('.el-range-input').evaluateAll((inputs) => inputs.map((i) => i.value))
    assert.deepEqual(exportTexts, [params.get('startTime'), params.get('endTime')])
  })
})

test('the MN list and the access tab give the same last-connection time', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ent.admin')
    await open(s.page, '#/hj212/mn-management')
    const row = s.page.locator('.el-tab-pane:visible tbody tr', { hasText: MN }).first()
    await row.waitFor()
    const listText = await row.innerText()
    const listTime = listText.match(/\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/)?.[0]
    assert.ok(listTime, listText)
    assert.match(listText, /在线/)
    assert.ok(Math.abs(parseBeijing(listTime) - Date.now()) < 5 * 60_000, `last connection ${listTime} vs Beijing now ${beijingText(Date.now())}`)
    await s.page.getByRole('tab', { name: '接入状态' }).click()
    const access = s.page.locator('.el-tab-pane:visible tbody tr', { hasText: MN }).first()
    await access.waitFor()
    const accessText = await access.innerText()
    const accessTime = accessText.match(/\d{4}-\d\d-\d\d \d\d:\d\d:\d\d/)?.[0]
    assert.ok(accessTime, accessText)
    // both are read from the same last packet; a minute may have turned between the two loads
    assert.ok(Math.abs(parseBeijing(accessTime) - parseBeijing(listTime)) <= 60_000, `list ${listTime}, access tab ${accessTime}`)
  })
})
