// The inspection ledger through the real program: a report's PDF is saved into the save folder,
// a current-round report is submitted for approval and then offers recall; an earlier round offers
// neither.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

test('an inspection report is saved as PDF, submitted for approval, and then offers recall', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/ledger/inspection`)
    await page.locator('[data-test="inspection-ledger"]').waitFor()
    const rows = page.locator('[data-test="inspection-table"] .el-table__row')
    await rows.first().waitFor()
    await page.locator('[data-test="inspection-metrics"]').filter({ hasText: /^\s*2 份台账/ }).waitFor()

    // the earlier execution offers neither submission nor recall
    await rows.filter({ hasText: '-R1' }).locator('[data-test="open-report"]').click()
    await page.locator('[data-test="report-round"]').filter({ hasText: '第 1 次执行' }).waitFor()
    assert.equal(await page.locator('[data-test="approval-submit"]').count(), 0)
    assert.equal(await page.locator('[data-test="approval-recall"]').count(), 0)

    await page.goBack()
    await rows.first().waitFor()
    const current = rows.filter({ hasText: '第 2 轮' }).first()
    const recordNumber = (await current.locator('td').first().innerText()).trim().split('\n')[0].trim()
    await current.locator('[data-test="open-report"]').click()
    await page.locator('[data-test="report-round"]').filter({ hasText: '第 2 次执行' }).waitFor()
    assert.match(page.url(), new RegExp(`[?&]id=${encodeURIComponent(recordNumber)}`))

    const saved = page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await page.locator('[data-test="report-pdf"]').click()
    const answer = await (await saved).json()
    assert.equal(answer.data.cancelled, false)
    assert.equal(answer.data.filename, `巡检台账-${recordNumber}.pdf`)
    const file = join(stack.client.saveDir, answer.data.filename)
    await eventually(async () => existsSync(file) || undefined, { message: 'the saved PDF' })
    assert.equal(readFileSync(file).subarray(0, 5).toString(), '%PDF-')

    await page.locator('[data-test="approval-submit"]').click()
    await page.locator('[data-test="report-notice"]').filter({ hasText: '已提交审批' }).waitFor()
    await page.locator('[data-test="report-approval"]').filter({ hasText: '审批中' }).waitFor()
    await page.locator('[data-test="approval-recall"]').waitFor()
    assert.equal(await page.locator('[data-test="approval-submit"]').count(), 0)
    const calls = await stack.sim.requests({ path: '/api/task-service/workflow-approval/*', method: 'POST' })
    assert.deepEqual(calls.map((c) => c.path), ['/api/task-service/workflow-approval/submit'])
  })
})

test('the monthly sheet without a month refuses, and with one is saved under its name', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/ledger/inspection?stationCode=ST-JS-0001`)
    await page.locator('[data-test="inspection-ledger"]').waitFor()
    assert.ok(await page.locator('[data-test="station-filter"] input, input[data-test="station-filter"]').first().isDisabled(), 'the station context fixes the station filter')
    await page.locator('[data-test="open-monthly-sheet"]').click()
    const dialog = page.getByRole('dialog', { name: '月度记录表' })
    const month = dialog.locator('.el-form-item').filter({ has: page.locator('label:text-is("月份")') }).locator('input')
    await month.waitFor()
    assert.match(await month.inputValue(), /^\d{4}-\d{2}$/, 'the current month is chosen')
    await month.fill('')
    await month.press('Enter')
    await dialog.getByRole('button', { name: '下载' }).click()
    await page.locator('.el-message').filter({ hasText: '请选择站点和月份' }).first().waitFor()

    await month.fill('2026-11')
    await month.press('Enter')
    const saved = page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await dialog.getByRole('button', { name: '下载' }).click()
    const answer = await (await saved).json()
    assert.equal(answer.data.filename, '月度运维记录_ST-JS-0001_2026-11.pdf')
  })
})
