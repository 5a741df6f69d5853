// Comparison records through the real program: an engineer at the station synchronises the
// analyser's reading into a record and submits it; a submission whose answer is lost blocks the
// next one until its receipt is read and it is posted again, and exists once.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const STATION = /^长芦化工园区总排口/
const formItem = (scope, label) => scope.locator('.el-form-item').filter({ has: scope.page().locator(`label:text-is("${label}")`) })
async function choose(page, item, option) {
  await item.locator('.el-select').first().click()
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).locator('visible=true').first().click()
}
// Element Plus puts a text input's attributes on the native input, a number input's on its wrapper
const field = (scope, name) => scope.locator(`input[data-test="${name}"], [data-test="${name}"] input`).first()
const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 30_000 })

// A Beijing time some minutes back, at half a minute so its one-minute window holds one reading.
function beijingAgo(minutes) {
  const d = new Date(Date.now() - minutes * 60_000 + 8 * 3_600_000)
  const p = (n) => String(n).padStart(2, '0')
  return `${d.getUTCFullYear()}-${p(d.getUTCMonth() + 1)}-${p(d.getUTCDate())} ${p(d.getUTCHours())}:${p(d.getUTCMinutes())}:30`
}

async function openNewRecord(page) {
  await page.goto(`${localOrigin}/#/ledger/comparison`)
  await page.locator('[data-test="comparison-ledger"]').waitFor()
  await page.locator('[data-test="new-record"]').click()
  const form = page.locator('[data-test="comparison-form"]')
  await choose(page, formItem(form, '站点'), STATION)
  await choose(page, formItem(form, '设备'), 'COD在线分析仪（DEV-00001）')
  const item = form.locator('[data-test="item-COD"]')
  await item.waitFor()
  return { form, item }
}

// Fills the first group: its time, the analyser's reading synchronised from the stored realtime
// data (picked by hand when the sync offers a choice), and the reference value.
async function fillGroup(page, form, item, minutesAgo) {
  await field(item, 'measurement-time').fill(beijingAgo(minutesAgo))
  await field(item, 'reference-1').fill('31.5')
  await field(item, 'reference-1').blur()
  await form.locator('[data-test="sync-data"]').click()
  const dialog = page.getByRole('dialog', { name: '本次比对同步结果' })
  const state = dialog.locator('[data-test="sync-state"]').first()
  await state.filter({ hasText: /已回填|请核对并选择候选/ }).waitFor({ timeout: 60_000 })
  if ((await state.innerText()).includes('请核对并选择候选')) await dialog.locator('[data-test="pick-candidate"]:not([disabled])').first().click()
  await dialog.locator('[data-test="sync-state"]').filter({ hasText: '已回填，可继续手动修改' }).first().waitFor()
  await dialog.getByRole('button', { name: 'Close' }).or(dialog.locator('.el-dialog__headerbtn')).first().click()
  const measured = await field(item, 'measured-value').inputValue()
  assert.match(measured, /^\d+(\.\d+)?$/, 'the synchronised reading fills the station value')
  return Number(measured)
}

test('a checked-in engineer synchronises an analyser reading into a comparison record and submits it after the preflight', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    const { form, item } = await openNewRecord(page)
    const measured = await fillGroup(page, form, item, 12)

    const since = await stack.sim.lastSeq()
    const sent = page.waitForRequest((r) => r.method() === 'POST' && /\/comparison-records\/local-submit$/.test(new URL(r.url()).pathname))
    await form.locator('[data-test="save-complete"]').click()
    const request = await sent
    await toast(page, '比对记录已完成')

    const writes = (await stack.sim.requests({ path: '/api/station-service/comparison-records/local-submit*', since })).filter((w) => w.method === 'POST')
    assert.deepEqual(writes.map((w) => w.path), ['/api/station-service/comparison-records/local-submit/preflight', '/api/station-service/comparison-records/local-submit'])
    const body = request.postDataJSON()
    assert.match(body.requestId, /^[A-Za-z0-9_-]{16,64}$/)
    assert.equal(writes[1].headers.idempotencyKey, body.requestId)
    assert.equal(request.headers()['idempotency-key'], body.requestId)

    const held = await stack.sim.control('comparisons')
    const committed = held.requests.find((q) => q.requestKey === body.requestId)
    assert.ok(committed, 'the simulator committed the request under its key')
    const record = held.records.find((r) => r.id === committed.recordId)
    assert.equal(record.ledgerStatus, 'COMPLETED')
    assert.equal(record.details.length, 1)
    assert.equal(record.details[0].measuredValue, measured)
    assert.equal(record.details[0].sourceRef.sourceType, 'STATION_MEASUREMENT')
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes('ledger-write.v1:') && k.includes('comparison-local-submit'))), [])
  })
})

test('a submission whose connection drops is confirmed by its receipt, posted again with the same key, and exists once', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    const { form, item } = await openNewRecord(page)
    await fillGroup(page, form, item, 20)

    await stack.sim.control('faults', { path: '/api/station-service/comparison-records/local-submit', method: 'POST', drop: true, afterCommit: true })
    t.after(() => stack.sim.control('faults', undefined, 'DELETE'))
    const before = (await stack.sim.control('comparisons')).records.length
    const since = await stack.sim.lastSeq()
    await form.locator('[data-test="save-complete"]').click()
    await form.locator('[data-test="unconfirmed-save"]').waitFor({ timeout: 60_000 })

    // a new submission is blocked while the first is unconfirmed
    await form.locator('[data-test="save-complete"]').click()
    await toast(page, '请先核对原提交结果')
    const posts = () => stack.sim.requests({ path: '/api/station-service/comparison-records/local-submit', method: 'POST', since })
    assert.equal((await posts()).length, 1)

    await form.getByRole('button', { name: '查询原提交结果' }).click()
    await toast(page, '此任务已有相同内容，已使用现有记录')
    await form.locator('[data-test="unconfirmed-save"]').waitFor({ state: 'detached' })
    const sent = await posts()
    assert.equal(sent.length, 2)
    assert.equal(sent[0].headers.idempotencyKey, sent[1].headers.idempotencyKey)
    const receipts = await stack.sim.requests({ path: '/api/station-service/ledger-creation-requests/comparison-local-submit/*', since })
    assert.equal(receipts.length, 1)
    assert.ok(receipts[0].seq < sent[1].seq, 'the receipt is read before the request is posted again')

    const held = await stack.sim.control('comparisons')
    assert.equal(held.records.length, before + 1, 'exactly one record came of the two posts')
    assert.equal(held.requests.filter((q) => q.requestKey === sent[0].headers.idempotencyKey).length, 1)
  })
})

test('changing the reference device of a draft is asked first and sent once with its key and version; the record shows its laboratory results', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const held = await stack.sim.control('comparisons')
    const draft = held.records.filter((r) => r.ledgerStatus === 'DRAFT' && r.stationCode === 'ST-JS-0001').sort((a, b) => String(b.comparisonAt).localeCompare(String(a.comparisonAt)))[0]
    assert.ok(draft, 'a draft to work on')
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/ledger/comparison`)
    const row = page.locator('[data-test="comparison-ledger"] .el-table__row').filter({ hasText: draft.recordNumber }).first()
    await row.waitFor({ timeout: 30_000 })

    const since = await stack.sim.lastSeq()
    await row.locator('[data-test="action-reference-device-reset"]').click()
    const box = page.locator('.el-message-box').filter({ hasText: '确认更换比对装置？将重置旧输入。' })
    await box.waitFor()
    await box.getByRole('button', { name: '确定' }).click()
    await toast(page, '比对装置已更换，旧参比输入已重置')
    const writes = (await stack.sim.requests({ path: `/api/station-service/comparison-records/${draft.id}/*`, since })).filter((w) => w.method === 'POST')
    assert.deepEqual(writes.map((w) => w.path), [`/api/station-service/comparison-records/${draft.id}/reference-device-reset`])
    assert.match(writes[0].headers.idempotencyKey, /^[A-Za-z0-9_-]{16,64}$/)
    const after = (await stack.sim.control('comparisons')).records.find((r) => r.id === draft.id)
    assert.equal(after.version, draft.version + 1)

    await row.locator('[data-test="action-panels"]').click()
    const dialog = page.locator('[data-test="comparison-panels"]')
    const labRows = dialog.locator('[data-test="lab-results"] .el-table__row')
    await labRows.first().waitFor({ timeout: 30_000 })
    assert.deepEqual(await labRows.locator('td:first-child').allInnerTexts(), draft.comparisonItems.map((i) => i.monitoringFactors))
    assert.match(await labRows.first().innerText(), /待实验室结果/)
    await dialog.getByRole('tab', { name: '参比装置' }).click()
    await dialog.locator('[data-test="reference-devices"] .el-table__row').filter({ hasText: '便携式多参数水质仪' }).waitFor({ timeout: 30_000 })
  })
})
