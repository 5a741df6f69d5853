// The laboratory through the real program: a dilution with its figures, the batch label printed
// with a QR code, a cancellation whose answer is lost, and a sample received, measured, approved and corrected.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { fileURLToPath } from 'node:url'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually } from '../lib/harness.mjs'

const jsQR = createRequire(fileURLToPath(new URL('../../../frontend/package.json', import.meta.url)))('jsqr')

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

// headless Chromium has no print dialog: record the calls instead
const PRINT_PROBE = () => {
  window.__printCalls = 0
  window.print = function () { window.__printCalls += 1 }
}

const formItem = (scope, label) => scope.locator('.el-form-item').filter({ has: scope.page().locator(`label:text-is("${label}")`) })
async function choose(page, item, option) {
  await item.locator('.el-select').first().click()
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).locator('visible=true').first().click()
}
const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 30000 })

async function openAs(t, username, path, testId, { printProbe = false } = {}) {
  const s = await stack.session(t)
  if (printProbe) await s.context.addInitScript(PRINT_PROBE)
  await loginToHome(s.page, username)
  await notificationsGone(s.page)
  await s.page.goto(`${localOrigin}/#${path}`)
  await s.page.locator(`[data-test="${testId}"]`).waitFor()
  return s
}

test('a dilution shows its figures, the server receives them, and the batch label prints a QR code of the batch number', async (t) => {
  const s = await openAs(t, 'lab.tech', '/lab/preparations', 'preparations', { printProbe: true })
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await page.locator('[data-test="new-dilution"]').click()
    const dialog = page.locator('[data-test="dilution-dialog"]')
    await choose(page, formItem(dialog, '源母液'), /^COD母液/)
    // the ammonia stock has only 25 mL and the g/L solution is no dilution source
    await dialog.locator('.el-select').first().click()
    assert.equal(await page.getByRole('option', { name: /总磷母液/ }).count(), 0)
    await page.keyboard.press('Escape')
    await dialog.locator('input[data-test="dilution-target"]').fill('100')
    await dialog.locator('input[data-test="dilution-volume"]').fill('100')
    await dialog.locator('input[data-test="dilution-bottles"]').fill('3')
    const figure = (name) => dialog.locator(`[data-test="fig-${name}"]`)
    await figure('ratio').filter({ hasText: /^10\.0000$/ }).waitFor()
    assert.deepEqual(await Promise.all(['total', 'per-bottle', 'batch'].map((n) => figure(n).textContent())), ['300.00', '10.00', '30.00'])
    await choose(page, formItem(dialog, '稀释剂批次'), /^纯水/)
    await dialog.locator('input[data-test="dilution-source-usage"]').fill('30')
    await dialog.locator('input[data-test="dilution-diluent-usage"]').fill('270')
    await dialog.locator('input[data-test="dilution-output"]').fill('300')
    await dialog.locator('[data-test="dilution-submit"]').click()
    await toast(page, '二次配制成功！批次号：')
    const lab = await stack.sim.control('lab')
    const made = lab.preparations.find((p) => p.sourceSolutionNumber === 'MY-COD-1000-01')
    assert.ok(made, 'the dilution was recorded')
    assert.deepEqual(
      [made.sourceParameter, made.targetParameter, made.targetProductVolume, made.preparationQuantity, made.sourceActualUsage, made.diluentActualUsage, made.actualQuantity, made.theoreticalQuantity],
      [1000, 100, 100, 3, 30, 270, 300, 300],
    )
    assert.equal(lab.stockSolutions.find((x) => x.solutionNumber === 'MY-COD-1000-01').availableQuantity, 470)

    await page.locator('[data-test="preparation-rows"]').getByText(made.preparationNumber).click()
    const drawer = page.locator('[data-test="preparation-detail"]')
    await drawer.locator('[data-test="print-label"]').click()
    await page.getByRole('dialog', { name: '打印预览' }).waitFor()
    await page.waitForFunction(() => window.__printCalls === 1, null, { timeout: 30000 })
    const pixels = await page.locator('.corvane-desktop-print-paper').evaluate(async (el) => {
      const img = el.shadowRoot.querySelector('.desktop-print-body img')
      if (!img.complete) await new Promise((r) => { img.onload = r })
      const c = document.createElement('canvas')
      c.width = img.naturalWidth
      c.height = img.naturalHeight
      const ctx = c.getContext('2d')
      ctx.drawImage(img, 0, 0)
      return { width: c.width, height: c.height, data: Array.from(ctx.getImageData(0, 0, c.width, c.height).data) }
    })
    const code = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height)
    assert.equal(code?.data, made.preparationNumber)
  })
})

test('a cancellation whose answer is lost is sent again with the same request key and files one request', async (t) => {
  const s = await openAs(t, 'lab.tech', '/lab/preparations', 'preparations')
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const target = (await stack.sim.control('lab')).preparations.find((p) => p.status === 'ACTIVE' && p.preparationNumber.endsWith('003'))
    await page.locator('[data-test="preparation-rows"]').getByText(target.preparationNumber).click()
    const drawer = page.locator('[data-test="preparation-detail"]')
    await drawer.locator('[data-test="cancel-preparation"]').click()
    const dialog = page.locator('[data-test="cancel-dialog"]')
    await dialog.locator('input[data-test="cancel-reason"]').fill('未实际投料')
    await dialog.locator('textarea[data-test="cancel-evidence"]').fill('核对记录 HD-2026-12')
    await stack.sim.control('faults', { path: `/api/lab-service/preparations/${target.id}/cancellations`, method: 'POST', drop: true, afterCommit: true })
    await dialog.locator('[data-test="cancel-submit"]').click()
    await toast(page, '申请失败；可刷新记录确认是否已提交')
    await dialog.locator('[data-test="cancel-submit"]').click()
    await toast(page, '取消申请已提交')
    const lab = await stack.sim.control('lab')
    assert.equal(lab.cancellations.filter((c) => c.preparationId === target.id).length, 1)
    assert.equal(lab.preparations.find((p) => p.id === target.id).status, 'CANCELLATION_PENDING')
  })
})

test('lab.tech receives a sample that syncs after 3 s and submits a measurement; lab.manager approves it; a correction keeps the approved values while it runs', async (t) => {
  await stack.sim.control('lab/receipt-delay', { ms: 3000 })
  const s = await openAs(t, 'lab.tech', '/lab/measurement', 'measurement')
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const row = page.locator('[data-test="awaiting-samples"] .el-table__row').filter({ hasText: 'SY-20261215-001' })
    await row.getByRole('button', { name: '接收' }).click()
    await page.getByRole('dialog').filter({ hasText: '确认已收到样品 SY-20261215-001 的实物？' }).getByRole('button', { name: '确认接收' }).click()
    await toast(page, '已确认实物，正在同步待测记录')
    await toast(page, '样品已接收，可在已接收待测中开始测量')
    const received = page.locator('[data-test="received-samples"] .el-table__row').filter({ hasText: 'SY-20261215-001' })
    await received.getByRole('button', { name: '开始测量' }).click()
    const form = page.locator('[data-test="record-form"]')
    const rows = form.locator('[data-test="record-rows"] .el-table__body .el-table__row')
    await eventually(async () => (await rows.count()) === 2, { message: 'one row per factor' })
    const values = [['HJ 828', '12.3', '12.35'], ['HJ 535', '1.02', '1.04']]
    for (let i = 0; i < 2; i++) {
      const inputs = rows.nth(i).locator('input')
      await inputs.nth(1).fill(values[i][0])
      await inputs.nth(2).fill(values[i][1])
      await inputs.nth(3).fill(values[i][2])
    }
    assert.equal(await rows.nth(0).locator('[data-test="row-average"]').textContent(), '12.3250')
    await form.locator('[data-test="record-save"]').click()
    await toast(page, '草稿已保存，可进入原始记录登记实际取样和测量过程')
    const listRow = page.locator('[data-test="record-rows-list"] .el-table__row').filter({ hasText: 'SY-20261215-001' })
    await listRow.locator('[data-test="record-submit"]').click()
    await page.getByRole('dialog').filter({ hasText: '提交后将进入实验室负责人审核流程' }).getByRole('button', { name: '确定' }).click()
    await toast(page, '审批提交任务已保存，认证服务处理后将自动同步')
    const saved = (await stack.sim.control('lab')).records.find((r) => r.sampleNumber === 'SY-20261215-001')
    assert.equal(saved.ledgerStatus, 'IN_APPROVAL')
    assert.equal(saved.details[0].averageValue, 12.325)
  })

  const m = await openAs(t, 'lab.manager', '/lab/measurement', 'measurement')
  await withDiagnostics(t, m, async () => {
    await m.page.getByRole('tab', { name: '测量记录' }).click()
    const listRow = m.page.locator('[data-test="record-rows-list"] .el-table__row').filter({ hasText: 'SY-20261215-001' })
    await listRow.locator('[data-test="record-approve"]').click()
    await m.page.getByRole('dialog').filter({ hasText: '审核意见（可选）' }).getByRole('button', { name: '确定' }).click()
    await toast(m.page, '已通过，测量数据已同步到比对记录')
    const approved = (await stack.sim.control('lab')).records.find((r) => r.sampleNumber === 'SY-20261215-001')
    assert.equal(approved.ledgerStatus, 'APPROVED')
  })

  // The approved record is changed only through a correction, which leaves the approved values until it is reviewed.
  const c = await openAs(t, 'lab.tech', '/lab/measurement', 'measurement')
  await withDiagnostics(t, c, async () => {
    await c.page.getByRole('tab', { name: '测量记录' }).click()
    const listRow = c.page.locator('[data-test="record-rows-list"] .el-table__row').filter({ hasText: 'SY-20261215-001' })
    await listRow.locator('[data-test="record-correct"]').click()
    const dialog = c.page.locator('[data-test="correction-dialog"]')
    await dialog.locator('input[data-test="correction-value1"]').first().fill('13.3')
    await dialog.locator('[data-test="correction-submit"]').click()
    await toast(c.page, '请填写更正原因')
    await dialog.locator('textarea[data-test="correction-reason"]').fill('读数录入错位')
    await dialog.locator('[data-test="correction-submit"]').click()
    await c.page.getByRole('dialog').filter({ hasText: '保存后将提交至实验室负责人审核' }).getByRole('button', { name: '确定' }).click()
    await toast(c.page, '更正审批已提交，原批准结果将在更正获批后更新')
    await listRow.locator('[data-test="record-status"]').filter({ hasText: '更正审批中' }).waitFor({ timeout: 30000 })
    const record = (await stack.sim.control('lab')).records.find((r) => r.sampleNumber === 'SY-20261215-001')
    assert.deepEqual([record.ledgerStatus, record.details[0].measurementValue1], ['APPROVED', 12.3])
    const filed = (await stack.sim.control('lab')).corrections.filter((x) => x.recordId === record.id)
    assert.deepEqual(filed.map((x) => [x.status, x.reason, x.details[0].measurementValue1]), [['PENDING', '读数录入错位', 13.3]])
  })
})
