// Links that leave the console are opened by the host in the system browser.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, localOrigin, eventually, hashPath } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

test('external links reach the system browser through the host; console links stay inside', async (t) => {
  const s = await stack.session(t)
  const { client } = stack
  await withDiagnostics(t, s, async () => {
    await s.page.goto(`${localOrigin}/`)
    await s.page.getByPlaceholder('用户名或手机号').waitFor()
    await s.page.waitForFunction(() => typeof window.__corvaneNativePrint === 'function')

    // window.open of a web address returns no window and hands the address to the host.
    const returned = await s.page.evaluate(() => window.open('https://example.com/docs?q=1#top'))
    assert.equal(returned, null)
    await eventually(() => client.openedUrls().length === 1, { message: 'the first opened URL' })
    assert.deepEqual(client.openedUrls(), ['https://example.com/docs?q=1#top'])

    // So does a link that opens a new window.
    await s.page.evaluate(() => {
      const a = document.createElement('a')
      a.href = 'https://www.example.org/手册 v2.pdf'
      a.target = '_blank'
      a.textContent = '设备手册'
      document.body.appendChild(a)
    })
    await s.page.getByText('设备手册').click()
    await eventually(() => client.openedUrls().length === 2, { message: 'the second opened URL' })
    assert.equal(client.openedUrls()[1], 'https://www.example.org/%E6%89%8B%E5%86%8C%20v2.pdf')
    assert.equal(s.context.pages().length, 1, 'no browser window was opened by the page itself')

    // A link to this client's web console on the server opens the same screen inside.
    await s.page.evaluate((server) => window.open(`${server}/app/#/404?from=link`), stack.sim.url)
    await s.page.waitForURL((url) => url.hash.startsWith('#/404'))
    assert.match(hashPath(s.page), /^\/404/)

    // Other schemes are refused in the page and never reach the host.
    await s.page.evaluate(() => window.open('mailto:ops@example.com'))
    await s.page.locator('.el-message').filter({ hasText: '不支持的链接类型' }).waitFor()
    // The host refuses them too.
    const direct = await client.raw({
      method: 'POST', target: '/desktop/open',
      headers: { 'x-desktop-request': '1', 'content-type': 'application/json' },
      body: JSON.stringify({ url: 'file:///etc/passwd' }),
    })
    assert.equal(direct.status, 400)
    assert.equal(direct.json.message, '不支持的链接类型')
    assert.equal(client.openedUrls().length, 2)
  })
})
