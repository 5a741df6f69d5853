// Logging out while the server cannot be reached still ends the session.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, logoutFromHome, storedSession, localOrigin } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

test('logout with the server down ends the session and opens login', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    assert.ok((await storedSession(s.page)).token)
    await stack.sim.stop()

    const answered = s.page.waitForResponse((r) => r.url() === `${localOrigin}/api/auth-service/saas-logout`)
    await logoutFromHome(s.page, 'engineer')
    const response = await answered
    // The proxy answers for the unreachable server.
    assert.equal(response.status(), 502)
    assert.deepEqual(await response.json(), { code: 502, message: '服务器暂时不可用', success: false })

    await s.page.waitForURL((url) => url.hash === '#/login')
    // the session ended, so the user is told so although the server was never reached
    await s.page.locator('.el-message').filter({ hasText: '已退出登录' }).waitFor()
    assert.deepEqual(await storedSession(s.page), { token: null, refreshToken: null, userInfo: null })

    // The session stays ended across a reload: a protected page leads to login again.
    await s.page.goto('about:blank')
    await s.page.goto(`${localOrigin}/#/dashboard/console`)
    await s.page.waitForURL(/#\/login\?redirect=/)
    await s.page.getByPlaceholder('用户名或手机号').waitFor()
  })
})
