// The desktop tools panel: host information, connection test, local log and
// serial ports, and a server change carried through to the second server.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import {
  startStack, startSimulator, withDiagnostics, loginToHome, submitLogin, storedSession, hashPath, desktopGet,
  notificationsGone, localOrigin, homeShown,
} from '../lib/harness.mjs'

let stack
let second
before(async () => {
  stack = await startStack()
  second = await startSimulator()
})
after(async () => {
  await second?.stop()
  await stack?.stop()
})

async function openPanel(page) {
  await notificationsGone(page)
  await page.getByRole('button', { name: '桌面工具' }).click()
  const drawer = page.locator('.el-drawer').filter({ hasText: '接口服务器' })
  await drawer.locator('.el-descriptions').waitFor()
  return drawer
}

// Label → value pairs of the panel's description list.
function descriptions(drawer) {
  return drawer.locator('.el-descriptions').evaluate((el) => {
    const out = {}
    for (const label of el.querySelectorAll('.el-descriptions__label')) {
      out[label.textContent.trim()] = label.nextElementSibling.textContent.trim()
    }
    return out
  })
}

// The visible rows of the active tab's table, as lists of cell texts.
function tableRows(drawer) {
  return drawer.locator('.el-tab-pane:not([style*="display: none"]) .el-table__body tr').evaluateAll((rows) =>
    rows.map((row) => Array.from(row.querySelectorAll('td'), (td) => td.textContent.trim())))
}

async function toast(page, text) {
  await page.locator('.el-message').filter({ hasText: text }).first().waitFor()
}

test('the panel shows the host, tests the connection and lists the local log and ports', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    const info = (await desktopGet(stack.client, 'info')).data
    const drawer = await openPanel(s.page)

    assert.deepEqual(await descriptions(drawer), {
      应用: 'Corvane运维平台 · 企业端',
      版本: '0.2.118',
      权限端: '企业业务端',
      运行环境: info.platform,
    })
    assert.equal(info.server, stack.sim.url)
    assert.equal(await drawer.getByRole('textbox').inputValue(), stack.sim.url)
    await drawer.getByText(`当前连接：${stack.sim.url}（连接测试使用此地址）`).waitFor()

    // Connection test: the host asks the server's profile endpoint without credentials.
    let since = await stack.sim.lastSeq()
    await drawer.getByRole('button', { name: '测试当前连接' }).click()
    await drawer.locator('.el-alert--success').filter({ hasText: '网关及认证接口可达' }).waitFor()
    const [probe] = await stack.sim.requests({ path: '/api/auth-service/saas-user-info', since })
    assert.equal(probe.status, 401)
    assert.equal(probe.headers.authorization, 'absent')
    assert.equal(probe.headers.xAppClient, 'BUSINESS')

    // A failing gateway is reported in the panel, not as an error of the panel.
    await stack.sim.control('faults', { status: 502, path: '/api/auth-service/saas-user-info' })
    await drawer.getByRole('button', { name: '测试当前连接' }).click()
    await drawer.locator('.el-alert--error').filter({ hasText: '服务响应异常（HTTP 502）' }).waitFor()

    await drawer.getByRole('tab', { name: '串口设备' }).click()
    const ports = (await desktopGet(stack.client, 'ports')).data
    await drawer.getByRole('button', { name: '刷新串口' }).waitFor()
    if (ports.length) await drawer.getByText(ports[0].name, { exact: true }).waitFor()
    assert.deepEqual(await tableRows(drawer), ports.map((p) => [p.name]))

    await drawer.getByRole('tab', { name: '本地日志' }).click()
    await drawer.getByRole('button', { name: '刷新日志' }).waitFor()
    const logs = (await desktopGet(stack.client, 'logs')).data
    assert.ok(Array.isArray(logs))
    if (logs.length) await drawer.getByText(logs[0].detail, { exact: true }).first().waitFor()
    assert.deepEqual(await tableRows(drawer), logs.map((l) => [l.action, l.detail, l.createdAt]))

    // Closing the drawer leaves the session alone.
    await s.page.keyboard.press('Escape')
    await drawer.waitFor({ state: 'hidden' })
    assert.ok((await storedSession(s.page)).token)
  })
})

// The error box opens right after the panel sets the hash to "#/login"; it must stay until answered.
test('a server change refused by the host after the point of no return still ends the session', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    // A second window of the console takes over the host's current page, so this one is stale.
    const newer = await s.context.newPage()
    await newer.goto(`${localOrigin}/#/dashboard/console`)
    await homeShown(newer, 'engineer')

    const drawer = await openPanel(s.page)
    await drawer.getByRole('textbox').fill(second.url)
    await drawer.getByRole('button', { name: '保存服务器' }).click()
    await s.page.getByRole('dialog', { name: '更换服务器' }).getByRole('button', { name: '更换并重新登录' }).click()

    const box = s.page.getByRole('dialog', { name: '服务器切换未确认' })
    await box.waitFor()
    assert.match(await box.innerText(), /。已退出登录，返回后请确认实际服务器地址再登录。/)
    const reloaded = s.page.waitForEvent('load')
    await box.getByRole('button', { name: '返回登录页' }).click()
    await reloaded
    await s.page.getByPlaceholder('用户名或手机号').waitFor()
    assert.equal(hashPath(s.page), '/login')
    assert.equal((await desktopGet(stack.client, 'info')).data.server, stack.sim.url, 'the server is unchanged')
    assert.equal((await storedSession(s.page)).token, null, 'the session has ended')
  })
})

test('a server change logs out, reloads into login and uses the new server; the old stamp is refused', async (t) => {
  const s = await stack.session(t)
  const first = stack.sim
  await withDiagnostics(t, s, async () => {
    const stale = s.page
    await loginToHome(stale, 'engineer')
    // The change runs in the newest window; the older one keeps the first server's stamp.
    const page = await s.context.newPage()
    await page.goto(`${localOrigin}/#/dashboard/console`)
    await homeShown(page, 'engineer')

    let drawer = await openPanel(page)
    const input = drawer.getByRole('textbox')
    const save = drawer.getByRole('button', { name: '保存服务器' })

    // The address in use, in another spelling, is no change.
    await input.fill(`${first.url}/api/`)
    await save.click()
    await toast(page, '服务器地址未变化')
    await input.fill('http://192.168.1.5:8080')
    await save.click()
    await toast(page, '远程服务器必须使用 HTTPS；HTTP 仅限本机调试')

    // Cancelling the confirmation leaves everything as it was.
    await input.fill(second.url)
    await save.click()
    let box = page.getByRole('dialog', { name: '更换服务器' })
    await box.getByText('更换接口服务器后，将清理当前端的登录状态和缓存并重新登录。是否继续？').waitFor()
    await box.getByRole('button', { name: '取消' }).click()
    await box.waitFor({ state: 'hidden' })
    await drawer.locator('button.is-loading').waitFor({ state: 'detached' })
    assert.equal((await desktopGet(stack.client, 'info')).data.server, first.url)
    assert.ok((await storedSession(page)).token, 'still logged in')

    // Confirmed: the console gives up its session and the page reloads into login.
    const firstMark = await first.lastSeq()
    await save.click()
    box = page.getByRole('dialog', { name: '更换服务器' })
    const reloaded = page.waitForEvent('load')
    await box.getByRole('button', { name: '更换并重新登录' }).click()
    await reloaded
    await page.getByPlaceholder('用户名或手机号').waitFor()
    assert.equal(hashPath(page), '/login')
    assert.equal(await page.getByRole('dialog', { name: '服务器切换未确认' }).count(), 0)
    assert.equal((await desktopGet(stack.client, 'info')).data.server, second.url)
    assert.deepEqual(await storedSession(page), { token: null, refreshToken: null, userInfo: null })

    // The window loaded for the first server still stamps its requests with it: refused.
    const refused = await stale.evaluate(async () => {
      const res = await fetch('/api/auth-service/saas-user-info', { headers: { Authorization: 'Bearer stale' } })
      return { status: res.status, body: await res.json() }
    })
    assert.deepEqual(refused, {
      status: 409,
      body: { code: 409, message: '桌面服务器已变更或页面会话无效，请重新打开登录页面', success: false },
    })
    // The same from outside the page, with the old stamp and with the new one.
    const withStamp = (stamp) => stack.client.raw({
      target: '/api/auth-service/saas-user-info',
      headers: { authorization: 'Bearer stale', 'x-desktop-server': stamp },
    })
    assert.equal((await withStamp(first.url)).status, 409)
    const accepted = await withStamp(second.url)
    assert.equal(accepted.status, 401, 'the new stamp passes the proxy and reaches the new server')

    // Logging in again goes to the second server only.
    const secondMark = await second.lastSeq()
    await submitLogin(page, 'engineer')
    await page.waitForURL((url) => url.hash === '#/dashboard/console')
    const logins = await second.requests({ path: '/api/auth-service/login', since: secondMark })
    assert.deepEqual(logins.map((e) => e.status), [200])
    const firstLater = await first.requests({ path: '/api/*', since: firstMark })
    assert.deepEqual(firstLater.map((e) => e.path), [], 'the first server heard nothing after the change')

    // The panel now names the second server, and the local log records the change.
    drawer = await openPanel(page)
    assert.equal(await drawer.getByRole('textbox').inputValue(), second.url)
    await drawer.getByRole('tab', { name: '本地日志' }).click()
    await drawer.getByText('服务器地址已更新，请重新登录', { exact: true }).waitFor()
    const rows = await tableRows(drawer)
    assert.deepEqual(rows[0].slice(0, 2), ['更换服务器', '服务器地址已更新，请重新登录'])
    assert.match(rows[0][2], /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)
    assert.equal(hashPath(page), '/dashboard/console')
  })
})
