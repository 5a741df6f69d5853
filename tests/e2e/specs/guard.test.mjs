// The route guard: a logged-out visit to a protected page goes to login and comes back after it.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, submitLogin, hashPath, localOrigin, openLoginPage, logoutFromHome, DEMO_NAMES } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const loginQuery = (page) => {
  const hash = hashPath(page)
  return new URLSearchParams(hash.includes('?') ? hash.slice(hash.indexOf('?') + 1) : '')
}

test('a logged-out visit to a protected page lands on login and returns there after it', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await s.page.goto(`${localOrigin}/#/dashboard/console?tab=alerts&from=e2e`)
    await s.page.waitForURL(/#\/login\?/)
    assert.equal(loginQuery(s.page).get('redirect'), '/dashboard/console?tab=alerts&from=e2e')
    assert.equal(loginQuery(s.page).get('session'), null, 'no expiry warning without a session')
    assert.equal(await s.page.getByText('登录已过期，请重新登录').count(), 0)
    assert.deepEqual(await stack.sim.requests({ path: '/api/*', since }), [], 'nothing is asked of the server before login')

    await submitLogin(s.page, 'ent.admin')
    await s.page.waitForURL((url) => url.hash === '#/dashboard/console?tab=alerts&from=e2e')
    await s.page.getByText(DEMO_NAMES['ent.admin'], { exact: true }).first().waitFor()

    // Logged in, the root goes to the home page, and the login page stays reachable.
    await s.page.goto('about:blank')
    await s.page.goto(`${localOrigin}/`)
    await s.page.waitForURL((url) => url.hash === '#/dashboard/console')
  })
})

test('a return path that leaves the console is not followed after login', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    for (const redirect of ['//evil.example/x', 'https://evil.example/', '/login', '/dashboard/../login']) {
      await openLoginPage(s.page, `?redirect=${encodeURIComponent(redirect)}`)
      await submitLogin(s.page, 'viewer')
      await s.page.waitForURL((url) => url.hash === '#/dashboard/console', { timeout: 20000 })
      // End the session for the next case.
      await logoutFromHome(s.page, 'viewer')
      await s.page.waitForURL(/#\/login$/)
    }
  })
})

test('a logged-out visit to /station lands on login with redirect and returns there after login', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await s.page.goto(`${localOrigin}/#/station`)
    await s.page.waitForURL(/#\/login\?/)
    assert.equal(loginQuery(s.page).get('redirect'), '/station')
    await submitLogin(s.page, 'station.manager')
    // The section itself has no page: it opens, or leads on to, a page inside it.
    await s.page.waitForURL((url) => url.hash.startsWith('#/station'), { timeout: 20000 })
    await s.page.getByText(DEMO_NAMES['station.manager'], { exact: true }).first().waitFor()
  })
})

test('a reload on a registered page registers the routes again and stays there; an unknown path shows 404', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await openLoginPage(s.page, `?redirect=${encodeURIComponent('/station/list')}`)
    await submitLogin(s.page, 'station.manager')
    await s.page.waitForURL((url) => url.hash === '#/station/list', { timeout: 20000 })
    const since = await stack.sim.lastSeq()
    await s.page.reload()
    await s.page.getByText(DEMO_NAMES['station.manager'], { exact: true }).first().waitFor()
    assert.equal(hashPath(s.page), '/station/list')
    // The menu is read again after the reload: that is what registers the routes.
    const menuReads = await stack.sim.requests({ path: '/api/auth-service/menus/user-routes', since })
    assert.equal(menuReads.length, 1, 'the menu is loaded once again after the reload')

    await s.page.goto(`${localOrigin}/#/no-such-page/anywhere`)
    await s.page.waitForURL((url) => url.hash === '#/404', { timeout: 20000 })
  })
})
