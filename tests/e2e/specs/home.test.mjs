// The home console's cards for an engineer and for an enterprise administrator.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, DEMO_PASSWORD } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const metric = (page, key) => page.locator(`[data-test="metric-${key}"]`)
async function metricValue(page, key) {
  const value = metric(page, key).locator('.home-console__metric-value')
  await page.waitForFunction((el) => el && el.textContent.trim() !== '—', await value.elementHandle())
  return (await value.textContent()).trim()
}

// Direct calls with a token of the user's own, to know what the cards should count.
async function api(username) {
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
    body: JSON.stringify({ username, password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
  })
  const token = (await login.json()).data.accessToken
  return async (path) => {
    const res = await fetch(`${stack.sim.url}/api/${path}`, { headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' } })
    return (await res.json()).data
  }
}

test('an engineer sees station, work, alert and stock cards but no contract card', async (t) => {
  const get = await api('engineer')
  const expected = {
    overview: String((await get('station-service/dashboard/overview')).stationTotal),
    tasks: String((await get('task-service/workflows?pendingOnly=true&page=0&size=5')).totalElements),
    overdue: String((await get('task-service/workflows?pendingOnly=true&flowStatus=TIMEOUT&page=0&size=5')).totalElements),
    work: String((await get('task-service/todos?todoKind=WORK&status=WAITING,POOLED,PROCESSING&page=0&size=5')).totalElements),
    alerts: String((await get('hj212-service/alerts/records/active')).filter((a) => ['ACTIVE', 'ACKNOWLEDGED'].includes(a.status)).length),
  }
  assert.ok(Number(expected.overdue) > 0)
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'engineer')
    await s.page.getByText('运维工作台 · 苏环运维科技有限公司').waitFor()
    for (const [key, value] of Object.entries(expected)) assert.equal(await metricValue(s.page, key), value, key)
    assert.match(await metric(s.page, 'overdue').getAttribute('class'), /attention/)
    await s.page.getByText(/^最近刷新 /).waitFor()

    const warning = s.page.locator('[data-test="panel-warning"]')
    for (const label of ['库存已过期', '库存临期', '库存不足', '证件到期']) await warning.getByRole('tab', { name: new RegExp(label) }).waitFor()
    assert.equal(await warning.getByRole('tab', { name: /合同服务期/ }).count(), 0)
    assert.equal(await metric(s.page, 'approvals').count(), 0)

    // Alerts are named through the MN connection list.
    const alerts = s.page.locator('[data-test="panel-alerts"]')
    await alerts.locator('[data-test="card-row"]').first().waitFor()
    assert.equal(await alerts.getByText('站点名称待确认').count(), 0)

    const calls = await stack.sim.requests({ path: '/api/task-service/workflows', since })
    assert.ok(calls.length >= 2)
    assert.ok(calls.every((c) => /pendingOnly=true/.test(c.query) && /size=5/.test(c.query) && /page=0/.test(c.query)))
  })
})

test('an enterprise administrator sees the contract card with its Beijing end date', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ent.admin')
    assert.ok(Number(await metricValue(s.page, 'approvals')) >= 1)
    const warning = s.page.locator('[data-test="panel-warning"]')
    await warning.getByRole('tab', { name: /合同服务期/ }).click()
    const row = warning.locator('[data-test="card-contracts"] [data-test="card-row"]').first()
    await row.getByText('11 天后到期').waitFor()
    await row.getByText(/^合同 HT-JS-2023-018 · 服务期至 \d{4}-\d{2}-\d{2}$/).waitFor()
  })
})

test('without "/contracts/portfolio" in the menu an administrator gets no contract card', async (t) => {
  // The administrator's own menu, less the contract entries, answers the next menu request.
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
    body: JSON.stringify({ username: 'ent.admin', password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
  })
  const token = (await login.json()).data.accessToken
  const menu = await (await fetch(`${stack.sim.url}/api/auth-service/menus/user-routes?menuClient=BUSINESS`, {
    headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' },
  })).json()
  const trimmed = menu.data.filter((entry) => entry.path !== '/contracts')
  assert.ok(trimmed.length < menu.data.length)
  await stack.sim.control('faults', { path: '/api/auth-service/menus/user-routes', method: 'GET', status: 200, body: { ...menu, data: trimmed } })
  t.after(() => stack.sim.control('faults', undefined, 'DELETE'))

  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'ent.admin')
    await metricValue(s.page, 'approvals')
    const warning = s.page.locator('[data-test="panel-warning"]')
    await warning.getByRole('tab', { name: /证件到期/ }).waitFor()
    assert.equal(await warning.getByRole('tab', { name: /合同服务期/ }).count(), 0)
    assert.deepEqual(await stack.sim.requests({ path: '/api/auth-service/contracts/portfolio', since }), [])
  })
})

test('a new user is shown the usage guide once, and both 使用引导 buttons open it again', async (t) => {
  const s = await stack.session(t, { tour: true })
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'viewer')
    const tour = s.page.locator('.el-tour__content')
    const titles = []
    await tour.locator('.el-tour__title').waitFor()
    for (;;) {
      titles.push((await tour.locator('.el-tour__title').textContent()).trim())
      const next = tour.getByRole('button', { name: '下一步' })
      if (!(await next.count())) break
      // the step changes after the click's transition, not with it; a click that lands while
      // the step is still moving in is ignored by the tour, so it is given once more
      const shown = titles[titles.length - 1]
      const moved = (timeout) =>
        s.page
          .waitForFunction((before) => document.querySelector('.el-tour__content .el-tour__title')?.textContent?.trim() !== before, shown, { timeout })
          .then(() => true, () => false)
      await next.click()
      if (!(await moved(5000))) {
        await next.click()
        assert.ok(await moved(20000), `the tour stayed on ${shown}`)
      }
    }
    assert.deepEqual(titles, ['功能菜单', '工作标签', '全局搜索', '消息通知', '桌面工具', '使用帮助'])
    await tour.getByRole('button', { name: '结束导览' }).click()
    await tour.waitFor({ state: 'hidden' })

    // seen: a reload does not show it again
    await s.page.reload()
    await s.page.locator('[data-test="open-onboarding"]').waitFor()
    await s.page.waitForTimeout(1500)
    assert.equal(await tour.isVisible(), false)

    await s.page.locator('[data-test="open-onboarding"]').click()
    await tour.getByText('功能菜单').waitFor()
    await tour.getByRole('button', { name: '关闭此对话框' }).click()
    await tour.waitFor({ state: 'hidden' })

    await s.page.getByRole('button', { name: '使用帮助' }).click()
    await s.page.getByRole('button', { name: '打开使用引导' }).click()
    await tour.getByText('功能菜单').waitFor()
  })
})
