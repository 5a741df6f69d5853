// Login through the whole chain, and the two ways a login of the wrong realm is refused.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import {
  startStack, withDiagnostics, openLoginPage, submitLogin, loginToHome, storedSession, hashPath, DEMO_PASSWORD, localOrigin,
} from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

// The failure dialog of the login page.
async function loginFailureText(page) {
  const dialog = page.getByRole('dialog', { name: '登录失败' })
  await dialog.waitFor()
  const text = await dialog.innerText()
  await dialog.getByRole('button', { name: '我知道了' }).click()
  await dialog.waitFor({ state: 'hidden' })
  return text
}

test('a demo user logs in through the program and reaches the home page', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'engineer')
    await s.page.getByText('苏环运维科技有限公司', { exact: true }).first().waitFor()

    const [login] = await stack.sim.requests({ path: '/api/auth-service/login', since })
    assert.equal(login.status, 200)
    // The body carries the desktop client's identity; the proxy sets the client headers.
    assert.deepEqual(
      { clientType: login.body.clientType, clientPlatform: login.body.clientPlatform, clientVersion: login.body.clientVersion, username: login.body.username },
      { clientType: 'BUSINESS', clientPlatform: 'DESKTOP', clientVersion: '0.2.118', username: 'engineer' },
    )
    assert.equal(login.headers.xAppClient, 'BUSINESS')
    assert.equal(login.headers.userAgent, 'CorVaneDesktop/0.2.118')
    assert.equal(login.headers.authorization, 'absent')
    assert.deepEqual(login.headers.cookieNames, [])

    const [profile] = await stack.sim.requests({ path: '/api/auth-service/saas-user-info', since })
    assert.equal(profile.status, 200)
    assert.equal(profile.headers.authorization, 'bearer')
    assert.equal(profile.headers.xPlatformCode, 'JS01')

    const stored = await storedSession(s.page)
    assert.match(stored.token ?? '', /^[\w-]+\.[\w-]+\.[\w-]+$/)
    assert.match(stored.refreshToken ?? '', /^[\w-]+\.[\w-]+\.[\w-]+$/)
    const claims = JSON.parse(Buffer.from(stored.token.split('.')[1], 'base64url').toString())
    assert.equal(claims.clientType, 'BUSINESS')
    assert.equal(claims.userCode, await accountCode('engineer'))
  })
})

test('a wrong password is answered by the login failure dialog', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await openLoginPage(s.page)
    await submitLogin(s.page, 'engineer', 'not-the-password')
    const text = await loginFailureText(s.page)
    // the server's message asks to check and retry; the dialog says so once
    assert.match(text, /账号或密码不正确，请检查后重试/)
    assert.doesNotMatch(text, /请检查您的账号信息后重试/)
    assert.equal(hashPath(s.page), '/login')
    assert.equal((await storedSession(s.page)).token, null)
  })
})

test('an administration-realm user is refused by the server', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await openLoginPage(s.page)
    await submitLogin(s.page, 'sysadmin')
    const text = await loginFailureText(s.page)
    assert.match(text, /平台管理账号请前往平台管理端登录/)

    const [login] = await stack.sim.requests({ path: '/api/auth-service/login', since })
    assert.equal(login.status, 403)
    assert.equal(login.body.clientType, 'BUSINESS')
    assert.equal(hashPath(s.page), '/login')
    assert.equal((await storedSession(s.page)).token, null)
  })
})

test('a business token that carries a platform-admin role is refused by the console', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await openLoginPage(s.page)
    await submitLogin(s.page, 'platform.admin')
    const text = await loginFailureText(s.page)
    assert.match(text, /平台管理账号请前往平台管理端登录/)

    // The server issued the token; the console kept none of it and asked nothing further.
    const entries = await stack.sim.requests({ path: '/api/*', since })
    assert.deepEqual(entries.map((e) => `${e.method} ${e.path} ${e.status}`), ['POST /api/auth-service/login 200'])
    assert.equal(hashPath(s.page), '/login')
    const stored = await storedSession(s.page)
    assert.equal(stored.token, null)
    assert.equal(stored.refreshToken, null)
  })
})

test('a stored platform-admin token is dropped by the guard before any page opens', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    // A genuine token of that account, obtained directly from the server.
    const res = await fetch(`${stack.sim.url}/api/auth-service/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
      body: JSON.stringify({ username: 'platform.admin', password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
    })
    const { data } = await res.json()
    assert.ok(data.accessToken)

    await openLoginPage(s.page)
    await s.page.evaluate(([token, refresh]) => {
      localStorage.setItem('corvane.BUSINESS:token', token)
      localStorage.setItem('corvane.BUSINESS:refreshToken', refresh)
    }, [data.accessToken, data.refreshToken])
    const since = await stack.sim.lastSeq()
    // A fresh load, as after restarting the client with that session stored.
    await s.page.goto('about:blank')
    await s.page.goto(`${localOrigin}/#/dashboard/console`)
    await s.page.waitForURL(/#\/login\?/)
    const hash = hashPath(s.page)
    const query = new URLSearchParams(hash.slice(hash.indexOf('?') + 1))
    assert.equal(query.get('session'), 'expired')
    assert.equal(query.get('redirect'), '/dashboard/console')
    await s.page.getByText('登录已过期，请重新登录').waitFor()
    assert.equal((await storedSession(s.page)).token, null)
    assert.deepEqual(await stack.sim.requests({ path: '/api/*', since }), [], 'the refused token was never sent')
  })
})

async function accountCode(username) {
  const { accounts } = await stack.sim.control('accounts')
  return accounts.find((a) => a.username === username).userCode
}
