// Printing: the page asks the host (/desktop/print), the host runs the print
// callback in the page over the shell's script stream, and only then does the
// page's own print function run.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, localOrigin } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

// Stands in for the engine's print dialog (headless Chromium has none) and
// records each call, with whether a print preview was marked active then.
const PRINT_PROBE = () => {
  window.__printCalls = []
  window.print = function () {
    const active = document.querySelector('.corvane-desktop-print-active')
    window.__printCalls.push({ active: active ? active.getAttribute('aria-label') : null })
  }
}

async function openConsole(t) {
  const s = await stack.session(t)
  await s.context.addInitScript(PRINT_PROBE)
  await s.page.goto(`${localOrigin}/`)
  await s.page.getByPlaceholder('用户名或手机号').waitFor()
  // The runtime defines the host's callback once the shell's runtime script has loaded.
  await s.page.waitForFunction(() => typeof window.__corvaneNativePrint === 'function')
  return s
}

// A one-pixel PNG: images must have decoded before the preview prints.
const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='

const printCalls = (page) => page.evaluate(() => window.__printCalls)

test('window.print() prints only after the host has called back', async (t) => {
  const s = await openConsole(t)
  const printRequests = []
  s.page.on('request', (r) => { if (r.url() === `${localOrigin}/desktop/print`) printRequests.push(r) })
  await withDiagnostics(t, s, async () => {
    const asked = s.page.waitForRequest((r) => r.url() === `${localOrigin}/desktop/print`)
    const answered = s.page.waitForResponse((r) => r.url() === `${localOrigin}/desktop/print`)
    await s.page.evaluate(() => window.print())
    const request = await asked
    assert.match(request.postDataJSON().requestId, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/)
    assert.equal(request.headers()['x-desktop-request'], '1')
    assert.deepEqual(await (await answered).json(), { code: 200, data: null, message: '' })

    await s.page.waitForFunction(() => window.__printCalls.length === 1)
    assert.deepEqual(await printCalls(s.page), [{ active: null }])

    // The callback with an id the page never asked for prints nothing.
    await s.page.evaluate(() => window.__corvaneNativePrint('00000000-0000-4000-8000-000000000000'))
    assert.equal((await printCalls(s.page)).length, 1)
    // A second request while one is being prepared is refused; the first still prints.
    const second = s.page.waitForResponse((r) => r.url() === `${localOrigin}/desktop/print`)
    await s.page.evaluate(() => { window.print(); window.print() })
    await s.page.locator('.el-message').filter({ hasText: '已有打印任务正在处理，请稍候' }).waitFor()
    await second
    await s.page.waitForFunction(() => window.__printCalls.length === 2)
    assert.equal(printRequests.length, 2, 'the refused request never reached the host')
  })
})

test('a print window renders cleaned content and prints it as the active preview', async (t) => {
  const s = await openConsole(t)
  await withDiagnostics(t, s, async () => {
    const opened = await s.page.evaluate((PIXEL) => {
      const w = window.open()
      window.__printWindow = w
      w.document.write('<html><head><style>body { color: rgb(200, 0, 0) }</style></head><body>')
      w.document.write('<h1>巡检报告</h1><p>站点 ST-001</p>')
      w.document.write('<script>window.__injected = 1</script><p onclick="window.__injected = 2">签字</p>')
      w.document.write(`<img alt="印章" src="${PIXEL}" onload="window.__injected = 3">`)
      w.document.write('</body></html>')
      w.document.close()
      return w !== null && typeof w.print === 'function'
    }, PIXEL)
    assert.ok(opened)
    const overlay = s.page.getByRole('dialog', { name: '打印预览' })
    await overlay.waitFor()

    await s.page.evaluate(() => window.__printWindow.print())
    await s.page.waitForFunction(() => window.__printCalls.length === 1)
    assert.deepEqual(await printCalls(s.page), [{ active: '打印预览' }])

    const paper = await s.page.locator('.corvane-desktop-print-paper').evaluate((el) => {
      const body = el.shadowRoot.querySelector('.desktop-print-body')
      return {
        heading: body.querySelector('h1')?.textContent,
        image: body.querySelector('img')?.complete && body.querySelector('img').naturalWidth,
        scripts: el.shadowRoot.querySelectorAll('script').length,
        handlers: Array.from(el.shadowRoot.querySelectorAll('*')).filter((n) => n.getAttributeNames().some((a) => a.startsWith('on'))).length,
        colour: getComputedStyle(body).color,
      }
    })
    assert.deepEqual(paper, { heading: '巡检报告', image: 1, scripts: 0, handlers: 0, colour: 'rgb(200, 0, 0)' })
    assert.equal(await s.page.evaluate(() => window.__injected), undefined)
    // After printing the preview is no longer marked, and it closes with its button.
    assert.equal(await s.page.locator('.corvane-desktop-print-active').count(), 0)
    await overlay.getByRole('button', { name: '关闭' }).click()
    await overlay.waitFor({ state: 'detached' })
  })
})

test('a print window whose image cannot be decoded reports it and prints nothing', async (t) => {
  const s = await openConsole(t)
  const printRequests = []
  s.page.on('request', (r) => { if (r.url() === `${localOrigin}/desktop/print`) printRequests.push(r) })
  await withDiagnostics(t, s, async () => {
    await s.page.evaluate(() => {
      const w = window.open()
      w.document.write('<p>附件</p><img alt="损坏" src="data:image/png;base64,AAAA">')
      w.document.close()
      w.print()
    })
    await s.page.locator('.el-message').filter({ hasText: '打印图片加载失败，请检查内容后重试' }).waitFor()
    assert.deepEqual(await printCalls(s.page), [])
    assert.equal(printRequests.length, 0, 'the host was not asked to print')
    // The window can still be closed, and printing works again afterwards.
    await s.page.getByRole('dialog', { name: '打印预览' }).getByRole('button', { name: '关闭' }).click()
    await s.page.evaluate(() => window.print())
    await s.page.waitForFunction(() => window.__printCalls.length === 1)
  })
})
