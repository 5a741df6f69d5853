// The program on its own: start-up, local store, local origin, refusals, shutdown.
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { execFileSync } from 'node:child_process'
import { existsSync } from 'node:fs'
import { join } from 'node:path'
import { startClient, launchBrowser, withDiagnostics, localOrigin } from '../lib/harness.mjs'

// One raw HTTP exchange with the loopback server; `target` may be absolute-form.
function rawGet(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port, method: 'GET', path: target, headers }, (res) => {
      let body = ''
      res.setEncoding('utf8')
      res.on('data', (d) => { body += d })
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }))
    })
    req.on('error', reject)
    req.end()
  })
}

test('the program serves the local origin and only it', async (t) => {
  const client = await startClient()
  try {
    const db = join(client.dataDir, 'local.db')
    assert.ok(existsSync(db), 'local.db is created in the data directory')
    const versions = execFileSync('sqlite3', [db, 'SELECT version FROM schema_migrations ORDER BY version']).toString().trim()
    assert.equal(versions, '1\n2')

    const index = await rawGet(client.port, `${localOrigin}/`)
    assert.equal(index.status, 200)
    assert.match(index.headers['content-type'], /text\/html/)
    assert.match(index.body, /<div id="app">/)
    const script = index.body.match(/src="(\/assets\/[^"]+\.js)"/)
    assert.ok(script, 'the document references a bundled script')
    const asset = await rawGet(client.port, `${localOrigin}${script[1]}`)
    assert.equal(asset.status, 200)
    assert.match(asset.headers['content-type'], /javascript/)

    for (const path of ['/desktop', '/api', '/uploads/x']) {
      const res = await rawGet(client.port, `${localOrigin}${path}`)
      assert.equal(res.status, 404, path)
      assert.equal(res.body, '', path)
    }
    // Origin-form works with the reserved host name only.
    assert.equal((await rawGet(client.port, '/', { host: 'corvane.localhost' })).status, 200)
    const foreign = await rawGet(client.port, '/', { host: `127.0.0.1:${client.port}` })
    assert.ok(foreign.status >= 400 && foreign.status < 500, `refused with ${foreign.status}`)
    const otherAbsolute = await rawGet(client.port, 'http://example.com/')
    assert.ok(otherAbsolute.status >= 400 && otherAbsolute.status < 500)

    const session = await launchBrowser(client)
    try {
      await withDiagnostics(t, session, async () => {
        await session.page.goto(`${localOrigin}/`)
        assert.match(await session.page.title(), /Corvane运维/)
        assert.equal(await session.page.evaluate(() => window.isSecureContext), true)
      })
    } finally {
      await session.browser.close()
    }
  } finally {
    const code = await client.stop('SIGTERM')
    assert.equal(code, 0, 'SIGTERM ends the program with status 0')
  }
})
