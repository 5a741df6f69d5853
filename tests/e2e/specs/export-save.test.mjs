// An export made in the page is saved to disk by the host, and the local log records it.
import { test, after } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startStack, withDiagnostics, loginToHome, desktopGet, eventually } from '../lib/harness.mjs'

const stacks = []
after(async () => { for (const s of stacks) await s.stop() })

// Builds a file in the page and clicks a download link for it, as an export button does.
function exportFile(page, name, text, type = 'text/csv') {
  return page.evaluate(([name, text, type]) => {
    const url = URL.createObjectURL(new Blob([text], { type }))
    const a = document.createElement('a')
    a.href = url
    a.download = name
    document.body.appendChild(a)
    a.click()
    a.remove()
  }, [name, text, type])
}

const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor()

test('an export is written to the chosen folder and logged as file.save', async (t) => {
  const stack = await startStack()
  stacks.push(stack)
  const s = await stack.session(t)
  const dir = stack.client.saveDir
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    assert.deepEqual((await desktopGet(stack.client, 'logs')).data, [])

    const csv = '站点编码,站点名称,状态\nST-001,南京化工园区一号站,在线\n'
    let saved = s.page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await exportFile(s.page, '站点报表<6月>.csv', csv)
    let answer = await (await saved).json()
    // The host cleans the suggested name before it writes the file.
    assert.deepEqual(answer, { code: 200, data: { cancelled: false, filename: '站点报表_6月_.csv' }, message: '' })
    await toast(s.page, '文件已保存')
    const target = join(dir, '站点报表_6月_.csv')
    assert.equal(readFileSync(target, 'utf8'), csv)

    const logs = await eventually(async () => {
      const list = (await desktopGet(stack.client, 'logs')).data
      return list.length ? list : undefined
    }, { message: 'a local log entry' })
    assert.equal(logs.length, 1)
    assert.equal(logs[0].action, 'file.save')
    assert.equal(logs[0].detail, '已保存导出文件')
    assert.match(logs[0].createdAt, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)

    // Saving under the same name again replaces the whole file; nothing temporary is left behind.
    saved = s.page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await exportFile(s.page, '站点报表<6月>.csv', 'x\n')
    answer = await (await saved).json()
    assert.equal(answer.data.filename, '站点报表_6月_.csv')
    assert.equal(readFileSync(target, 'utf8'), 'x\n')
    assert.deepEqual(readdirSync(dir), ['站点报表_6月_.csv'])
    const after = await eventually(async () => {
      const list = (await desktopGet(stack.client, 'logs')).data
      return list.length === 2 ? list : undefined
    }, { message: 'two local log entries' })
    assert.deepEqual(after.map((l) => l.action), ['file.save', 'file.save'])
    assert.ok(after[0].id > after[1].id, 'newest first')
  })
})

test('a cancelled save writes nothing and logs nothing', async (t) => {
  const stack = await startStack({ clientEnv: { CORVANE_SAVE_TO: 'cancel' } })
  stacks.push(stack)
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    const saved = s.page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await exportFile(s.page, 'report.pdf', '%PDF-1.4\n', 'application/octet-stream')
    const answer = await (await saved).json()
    assert.deepEqual(answer.data, { cancelled: true, filename: 'report.pdf' })
    await toast(s.page, '已取消保存')
    assert.deepEqual(readdirSync(stack.client.saveDir), [])
    assert.deepEqual((await desktopGet(stack.client, 'logs')).data, [])
  })
})
