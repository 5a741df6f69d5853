// Expired access tokens: requests that fail together share one refresh; an
// expired session sends the user back to login.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, storedSession, hashPath, homeShown } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const userCode = async (username) =>
  (await stack.sim.control('accounts')).accounts.find((a) => a.username === username).userCode

// Calls the console's own session functions (they send through its HTTP client)
// several times at once. They are found among the bundle's shared exports by the
// service path each one calls.
function sendConcurrently(page, calls) {
  return page.evaluate(async (calls) => {
    const entry = document.querySelector('script[type="module"][src]').src
    const exports = Object.values(await import(entry)).filter((v) => typeof v === 'function')
    const byPath = (path) => {
      const found = exports.filter((fn) => {
        const source = Function.prototype.toString.call(fn)
        return source.includes(path) && source.length < 2000
      })
      if (found.length !== 1) throw new Error(`expected one console function calling ${path}, found ${found.length}`)
      return found[0]
    }
    const fns = calls.map(byPath)
    const results = await Promise.allSettled(fns.map((fn) => fn()))
    return results.map((r) => (r.status === 'fulfilled' ? 'ok' : `failed: ${r.reason?.message ?? r.reason}`))
  }, calls)
}

test('requests that meet an expired access token share one refresh and are sent again', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const unreadCounted = s.page.waitForResponse((r) => r.url().includes('/api/auth-service/notification/user/unread-count'))
    await loginToHome(s.page, 'engineer')
    // The home page's own loads and the header's first unread count finish
    // first (one of them meeting the expired token would refresh before the
    // calls); its later polls are told apart by path below.
    await unreadCounted
    await s.page.waitForLoadState('networkidle')
    const before = await storedSession(s.page)
    const code = await userCode('engineer')
    const { expired } = await stack.sim.control('tokens/expire', { userCode: code, kind: 'access' })
    assert.ok(expired >= 1)
    const since = await stack.sim.lastSeq()

    const calls = ['current-user-orgs', 'saas-user-info', 'current-user-orgs', 'saas-user-info', 'current-user-orgs']
    const outcome = await sendConcurrently(s.page, calls)
    assert.deepEqual(outcome, calls.map(() => 'ok'))

    const log = await stack.sim.requests({ path: '/api/*', since })
    const refreshes = log.filter((e) => e.path === '/api/auth-service/saas-refresh')
    assert.equal(refreshes.length, 1, 'exactly one refresh')
    assert.equal(refreshes[0].status, 200)
    assert.equal(refreshes[0].body.clientType, 'BUSINESS')
    assert.equal(refreshes[0].headers.authorization, 'absent')

    // Every call met the expired token once, then went again with the refreshed one and succeeded.
    const refreshSeq = refreshes[0].seq
    const callPaths = new Set(['/api/auth-service/org-switch/current-user-orgs', '/api/auth-service/saas-user-info'])
    const others = log.filter((e) => callPaths.has(e.path))
    const rejected = others.filter((e) => e.status === 401)
    const accepted = others.filter((e) => e.status === 200)
    assert.equal(rejected.length, calls.length,
      `each call was answered 401 once: ${JSON.stringify(log.map((e) => [e.seq, e.path, e.status]))}`)
    assert.equal(accepted.length, calls.length, 'each call succeeded once')
    assert.ok(accepted.every((e) => e.seq > refreshSeq), 'all successes came after the refresh')
    assert.equal(others.length, calls.length * 2)

    const after = await storedSession(s.page)
    assert.notEqual(after.token, before.token, 'the new access token is stored')
    assert.notEqual(after.refreshToken, before.refreshToken, 'the rotated refresh token is stored')
    assert.equal(hashPath(s.page), '/dashboard/console', 'the user stays where they were')

    // The new pair keeps working: a reload sends with it and refreshes nothing.
    const mark = await stack.sim.lastSeq()
    await s.page.reload()
    await homeShown(s.page, 'engineer')
    await s.page.getByText('苏环运维科技有限公司', { exact: true }).first().waitFor()
    const later = await stack.sim.requests({ path: '/api/auth-service/*', since: mark })
    assert.ok(later.length >= 1)
    assert.ok(later.every((e) => e.status === 200), JSON.stringify(later.map((e) => [e.path, e.status])))
  })
})

test('an expired session ends with the login page and its warning', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'lab.tech')
    // The page is left first: a call of its own (the header's unread count,
    // say) would otherwise meet the expired session and refresh on its own.
    const consoleUrl = s.page.url()
    await s.page.goto('about:blank')
    // Move the server's clock past the refresh token's lifetime.
    await stack.sim.control('clock/advance', { seconds: 8 * 24 * 3600 })
    const since = await stack.sim.lastSeq()

    // The next page load asks the server and meets the expired session.
    await s.page.goto(consoleUrl)
    await s.page.waitForURL(/#\/login\?session=expired$/)
    await s.page.getByText('登录已过期，请重新登录').waitFor()

    const log = await stack.sim.requests({ path: '/api/*', since })
    const refreshes = log.filter((e) => e.path === '/api/auth-service/saas-refresh')
    assert.equal(refreshes.length, 1, `one refresh was tried: ${JSON.stringify(log.map((e) => [e.seq, e.path, e.status]))}`)
    assert.equal(refreshes[0].status, 401)
    const stored = await storedSession(s.page)
    assert.equal(stored.token, null)
    assert.equal(stored.refreshToken, null)

    // The user can log in again at once.
    const mark = await stack.sim.lastSeq()
    await loginToHome(s.page, 'lab.tech')
    const [login] = await stack.sim.requests({ path: '/api/auth-service/login', since: mark })
    assert.equal(login.status, 200)
  })
})
