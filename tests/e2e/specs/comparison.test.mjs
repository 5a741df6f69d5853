// Comparison records through the real program: an engineer at the station synchronises the
// analyser's reading into a record and submits it; a submission whose answer is lost blocks the
// next one until its receipt is read and it is posted again, and exists once; an approved record
// is corrected through the approval service; completed records are submitted for review in a batch.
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

// Signs in and opens the comparison ledger's records.
async function openLedger(page, username = 'engineer') {
  await loginToHome(page, username)
  await notificationsGone(page)
  await page.goto(`${localOrigin}/#/ledger/comparison`)
  await page.locator('[data-test="comparison-ledger"]').waitFor()
}
const rowOf = (page, recordNumber) => page.locator('[data-test="comparison-ledger"] .el-table__row').filter({ hasText: recordNumber }).first()
const newest = (records) => [...records].sort((a, b) => String(b.comparisonAt).localeCompare(String(a.comparisonAt)))

async function openNewRecord(page) {
  await openLedger(page)
  await page.locator('[data-test="new-record"]').click()
  const form = page.locator('[data-test="comparison-form"]')
  await choose(page, formItem(form, '站点'), STATION)
  await choose(page, formItem(form, '设备'), 'COD在线分析仪（DEV-00001）')
  const item = form.locator('[data-test="item-COD"]')
  await item.waitFor()
  return { form, item }
}

// Runs the form's data sync and settles every target: filled at once, or its first usable
// candidate picked by hand when the sync offers a choice.
async function syncForm(page, form) {
  await form.locator('[data-test="sync-data"]').click()
  const dialog = page.getByRole('dialog', { name: '本次比对同步结果' })
  const targets = dialog.locator('[data-test^="sync-target-"]')
  await targets.first().waitFor()
  for (const target of await targets.all()) {
    const state = target.locator('[data-test="sync-state"]')
    await state.filter({ hasText: /已回填|请核对并选择候选/ }).waitFor({ timeout: 60_000 })
    if ((await state.innerText()).includes('请核对并选择候选')) await target.locator('[data-test="pick-candidate"]:not([disabled])').first().click()
    await state.filter({ hasText: '已回填，可继续手动修改' }).waitFor()
  }
  await dialog.getByRole('button', { name: 'Close' }).or(dialog.locator('.el-dialog__headerbtn')).first().click()
  return dialog
}

// Fills the first group: its time, the analyser's reading synchronised from the stored realtime
// data, and the reference value.
async function fillGroup(page, form, item, minutesAgo) {
  await field(item, 'measurement-time').fill(beijingAgo(minutesAgo))
  await field(item, 'reference-1').fill('31.5')
  await field(item, 'reference-1').blur()
  await syncForm(page, form)
  const measured = await field(item, 'measured-value').inputValue()
  assert.match(measured, /^\d+(\.\d+)?$/, 'the synchronised reading fills the station value')
  return Number(measured)
}

test('a checked-in engineer synchronises an analyser reading into a comparison record and submits it after the preflight', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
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
    const draft = newest(held.records.filter((r) => r.ledgerStatus === 'DRAFT' && r.stationCode === 'ST-JS-0001'))[0]
    assert.ok(draft, 'a draft to work on')
    await openLedger(page)
    const row = rowOf(page, draft.recordNumber)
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

test('an approved record is corrected in the form and filed for approval with its reason and data; the list shows it in review', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const approved = newest((await stack.sim.control('comparisons')).records.filter((r) => r.ledgerStatus === 'APPROVED' && r.stationCode === 'ST-JS-0001'))[0]
    assert.ok(approved && approved.details.length, 'an approved record with its groups')
    const factor = approved.details[0].monitoringFactors
    await openLedger(page)
    const row = rowOf(page, approved.recordNumber)
    await row.waitFor({ timeout: 30_000 })
    await row.locator('[data-test="open-record"]').click()
    const form = page.locator('[data-test="comparison-form"]')
    const item = form.locator(`[data-test="item-${factor}"]`)
    await item.waitFor({ timeout: 30_000 })
    assert.equal(await field(item, 'reference-1').isDisabled(), true, 'an approved record is not edited directly')

    await form.locator('[data-test="correction-start"]').click()
    await field(item, 'reference-1').fill('40')
    await field(item, 'reference-1').blur()
    const since = await stack.sim.lastSeq()
    const sent = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/ledger-approval/correct'))
    await form.locator('[data-test="correction-file"]').click()
    const box = page.locator('.el-message-box').filter({ hasText: '请填写更正原因' })
    await box.waitFor()
    assert.match(await box.locator('.el-message-box__title').innerText(), /申请更正/)
    await box.locator('textarea').fill('参比值录入有误')
    await box.getByRole('button', { name: '确定' }).click()
    const body = (await sent).postDataJSON()
    await toast(page, '更正申请已提交')

    assert.equal(body.businessType, 'LEDGER')
    assert.equal(body.ledgerCategory, 'COMPARISON')
    assert.equal(body.businessId, approved.recordNumber)
    assert.equal(body.stationCode, 'ST-JS-0001')
    assert.equal(body.expectedVersion, approved.version)
    assert.equal(body.comment, '参比值录入有误')
    assert.equal(body.submitter, 'engineer')
    assert.equal(body.correctionData.record.id, approved.id)
    assert.equal(body.correctionData.details.find((d) => d.monitoringFactors === factor).comparisonValue1, 40)
    const writes = (await stack.sim.requests({ path: '/api/station-service/ledger-approval/*', since })).filter((w) => w.method === 'POST')
    assert.deepEqual(writes.map((w) => w.path), ['/api/station-service/ledger-approval/correct'])

    // the correction history opens with the filing
    const history = page.locator('[data-test="comparison-panels"] [data-test="correction-history"] .el-table__row')
    await history.filter({ hasText: '参比值录入有误' }).waitFor({ timeout: 30_000 })
    const after = (await stack.sim.control('comparisons')).records.find((r) => r.id === approved.id)
    assert.equal(after.ledgerStatus, 'IN_REVIEW')
    assert.equal(after.version, approved.version + 1)
    await row.locator('[data-test="ledger-status"]').filter({ hasText: after.approvalScope === 'FIELD_DATA' ? '现场审核中' : '审核中' }).waitFor({ timeout: 30_000 })
  })
})

test('completed records are submitted for review in a batch, one by one; a refused one keeps its reason and the others are skipped', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const held = (await stack.sim.control('comparisons')).records.filter((r) => r.stationCode === 'ST-JS-0001')
    const drafts = newest(held.filter((r) => r.ledgerStatus === 'DRAFT')).slice(0, 2)
    const approved = held.find((r) => r.ledgerStatus === 'APPROVED')
    assert.equal(drafts.length, 2, 'two drafts to complete')
    assert.ok(approved, 'an approved record to skip')
    await openLedger(page)
    // the field data of both drafts is completed first
    for (const d of drafts) {
      await rowOf(page, d.recordNumber).locator('[data-test="action-complete-station"]').click()
      await toast(page, '现场填写已完成，可提交现场审核')
      await rowOf(page, d.recordNumber).locator('[data-test="ledger-status"]').filter({ hasText: '现场待提交审核' }).waitFor({ timeout: 30_000 })
    }
    for (const n of [...drafts.map((d) => d.recordNumber), approved.recordNumber]) await rowOf(page, n).locator('.el-checkbox').first().click()

    // the first submission the server sees is refused; the other goes through
    await stack.sim.control('faults', { path: '/api/station-service/ledger-approval/submit', method: 'POST', status: 409, message: '台账已被修改，请刷新核对' })
    t.after(() => stack.sim.control('faults', undefined, 'DELETE'))
    const since = await stack.sim.lastSeq()
    await page.locator('[data-test="batch-submit"]').click()
    const box = page.locator('.el-message-box').filter({ hasText: '确认提交审核 2 条比对记录？另外 1 条将跳过。每条独立处理，未确认项会保留原因。' })
    await box.waitFor()
    await box.getByRole('button', { name: '确定' }).click()
    const report = page.locator('[data-test="batch-report"]')
    await report.filter({ hasText: '已确认 1 条；未确认 1 条；跳过 1 条；待核对 0 条' }).waitFor({ timeout: 30_000 })

    const posts = (await stack.sim.requests({ path: '/api/station-service/ledger-approval/submit', method: 'POST', since }))
    assert.equal(posts.length, 2, 'one submission per completed record, none for the skipped one')
    const after = (await stack.sim.control('comparisons')).records.filter((r) => drafts.some((d) => d.id === r.id))
    assert.deepEqual(after.map((r) => r.ledgerStatus).sort(), ['COMPLETED', 'IN_APPROVAL'])
    const refused = after.find((r) => r.ledgerStatus === 'COMPLETED')
    assert.match(await report.innerText(), new RegExp(`${refused.recordNumber}：台账已被修改，请刷新核对`))
    const submitted = after.find((r) => r.ledgerStatus === 'IN_APPROVAL')
    await rowOf(page, submitted.recordNumber).locator('[data-test="ledger-status"]').filter({ hasText: '现场审批中' }).waitFor({ timeout: 30_000 })
    assert.equal((await stack.sim.control('comparisons')).records.find((r) => r.id === approved.id).ledgerStatus, approved.ledgerStatus)
  })
})

test('a reference device picked for an item answers the sync with its candidate reading, which fills the reference value and is submitted with the assignment', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const { form, item } = await openNewRecord(page)
    await field(item, 'measurement-time').fill(beijingAgo(16))
    await item.locator('[data-test="reference-device-DIRECT"]').click()
    await page.getByRole('option', { name: '便携式多参数水质仪（HQ40d）' }).locator('visible=true').first().click()

    const since = await stack.sim.lastSeq()
    const asked = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/measurement-records/mqtt-candidates'))
    const dialog = await syncForm(page, form)
    const body = (await asked).postDataJSON()
    assert.equal(body.deviceId, 9001)
    assert.equal(body.role, 'DIRECT')
    assert.equal(body.monitoringFactors, 'COD')
    assert.equal(body.stationCode, 'ST-JS-0001')
    assert.match(await dialog.locator('[data-test="sync-target-comparisonValue1"]').innerText(), /第1组 参比[\s\S]*已回填，可继续手动修改/)
    assert.equal((await stack.sim.requests({ path: '/api/station-service/measurement-records/mqtt-candidates', method: 'POST', since })).length, 1, 'the reference device is asked once')
    assert.equal(Number(await field(item, 'reference-1').inputValue()), 31.68, 'the candidate fills the reference value')

    const sent = page.waitForRequest((r) => r.method() === 'POST' && /\/comparison-records\/local-submit$/.test(new URL(r.url()).pathname))
    await form.locator('[data-test="save-complete"]').click()
    const request = (await sent).postDataJSON()
    await toast(page, '比对记录已完成')
    const held = await stack.sim.control('comparisons')
    const committed = held.requests.find((q) => q.requestKey === request.requestId)
    const stored = held.records.find((r) => r.id === committed.recordId)
    assert.deepEqual(stored.comparisonItems.find((i) => i.monitoringFactors === 'COD').referenceAssignments, [{ role: 'DIRECT', deviceId: 9001 }])
    assert.equal(stored.details.find((d) => d.monitoringFactors === 'COD').comparisonValue1, 31.68)
  })
})

test('one factor\'s pre-test is submitted on its own, keeps the record a draft, and its screening is confirmed after; giving up the draft\'s saved reference device is the reset, asked first', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const { form, item } = await openNewRecord(page)
    const pretest = item.locator('[data-test="pretest-COD"]')
    await item.locator('[data-test="reference-device-DIRECT"]').click()
    await page.getByRole('option', { name: '便携式多参数水质仪（HQ40d）' }).locator('visible=true').first().click()
    await field(pretest, 'pretest-time').fill(beijingAgo(30))
    await field(pretest, 'pretest-measured').fill('33')
    await field(pretest, 'pretest-reference').fill('32')
    await field(pretest, 'pretest-reference').blur()
    const sent = page.waitForRequest((r) => r.method() === 'POST' && /\/comparison-records\/local-submit$/.test(new URL(r.url()).pathname))
    await pretest.locator('[data-test="screening-submit"]').click()
    const body = (await sent).postDataJSON()
    await toast(page, '预比对已提交')
    assert.equal(body.action, 'SCREENING')
    assert.deepEqual(body.envelope.details.map((d) => [d.detailType, d.monitoringFactors, d.measuredValue]), [['PRE_TEST', 'COD', 33]])

    const held = await stack.sim.control('comparisons')
    const record = held.records.find((r) => r.id === held.requests.find((q) => q.requestKey === body.requestId).recordId)
    assert.equal(record.ledgerStatus, 'DRAFT')
    assert.equal(record.details.length, 1)
    assert.equal(await pretest.locator('[data-test="pretest-result"]').innerText(), '合格')

    const since = await stack.sim.lastSeq()
    await form.locator('[data-test="screening-confirm"]').click()
    await toast(page, '预比对判定已确认')
    const writes = (await stack.sim.requests({ path: `/api/station-service/comparison-records/${record.id}/*`, since })).filter((w) => w.method === 'POST')
    assert.deepEqual(writes.map((w) => w.path), [`/api/station-service/comparison-records/${record.id}/confirm-screening`])
    assert.equal((await stack.sim.control('comparisons')).records.find((r) => r.id === record.id).currentStep, 2)
    await form.locator('[data-test="screening-confirm"]').waitFor({ state: 'detached' })

    // opened again, the draft holds its reference device; giving it up resets the old reference inputs first
    const confirmed = (await stack.sim.control('comparisons')).records.find((r) => r.id === record.id)
    assert.deepEqual(confirmed.comparisonItems.find((i) => i.monitoringFactors === 'COD').referenceAssignments, [{ role: 'DIRECT', deviceId: 9001 }])
    await page.keyboard.press('Escape')
    await form.waitFor({ state: 'detached' })
    const row = rowOf(page, record.recordNumber)
    await row.waitFor({ timeout: 30_000 })
    await row.locator('[data-test="open-record"]').click()
    const select = page.locator('[data-test="comparison-form"] [data-test="item-COD"] [data-test="reference-device-DIRECT"]')
    await select.filter({ hasText: '便携式多参数水质仪' }).waitFor({ timeout: 30_000 })
    const before = await stack.sim.lastSeq()
    await select.hover()
    await select.locator('.el-select__clear').click()
    const box = page.locator('.el-message-box').filter({ hasText: '确认更换比对装置？将重置旧输入。' })
    await box.waitFor()
    await box.getByRole('button', { name: '确定' }).click()
    await toast(page, '比对装置已更换，旧参比输入已重置')
    const resets = (await stack.sim.requests({ path: `/api/station-service/comparison-records/${record.id}/*`, since: before })).filter((w) => w.method === 'POST')
    assert.deepEqual(resets.map((w) => w.path), [`/api/station-service/comparison-records/${record.id}/reference-device-reset`])
    assert.match(resets[0].headers.idempotencyKey, /^[A-Za-z0-9_-]{16,64}$/)
    assert.equal((await stack.sim.control('comparisons')).records.find((r) => r.id === record.id).version, confirmed.version + 1)
  })
})

test('the sampler\'s flow is compared in level groups every 2 minutes with F1 and F2 over their 10 minutes, pH and temperature units are checked, and the stored level groups show their verdict', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await openLedger(page)
    await page.locator('[data-test="new-record"]').click()
    const form = page.locator('[data-test="comparison-form"]')
    await choose(page, formItem(form, '站点'), STATION)
    await choose(page, formItem(form, '设备'), '水质自动采样器（DEV-00003）')
    const flow = form.locator('[data-test="item-FLOW"]')
    await flow.waitFor({ timeout: 30_000 })

    // the first group's time schedules the others 2 minutes apart
    const times = flow.locator('input[data-test="level-time"]')
    assert.equal(await times.count(), 6)
    const first = beijingAgo(40)
    await times.first().fill(first)
    await times.first().press('Enter')
    const at = (minutes) => { const d = new Date(Date.parse(first.replace(' ', 'T') + '+08:00') + minutes * 60_000 + 8 * 3_600_000); return d.toISOString().slice(0, 19).replace('T', ' ') }
    await flow.locator('[data-test="flow-interval"]').filter({ hasText: `累计流量区间 ${first} 至 ${at(10)}（10 分钟）` }).waitFor()
    assert.equal(await times.nth(3).inputValue(), at(6))
    for (let i = 0; i < 6; i++) {
      await flow.locator('[data-test="level-measured"] input').nth(i).fill(String(420 + i))
      await flow.locator('[data-test="level-reference"] input').nth(i).fill(String(418 + i))
    }
    await field(flow, 'flow-start').fill('100.2')
    await field(flow, 'flow-end').fill('120.5')
    await field(flow, 'flow-end').blur()
    assert.equal(await flow.locator('[data-test="f1"]').innerText(), 'F1 = 20.300')
    assert.equal(await flow.locator('[data-test="f2"]').innerText(), 'F2 = —')

    // pH is measured with the temperature; "pH" and "无量纲" are one unit, "C" is not "℃"
    const ph = form.locator('[data-test="item-PH"]')
    const temp = form.locator('[data-test="item-TEMP-T"]')
    assert.match(await ph.locator('[data-test="direct-pair"]').innerText(), /与水温同组测量/)
    for (const [item, measured, reference, unit] of [[ph, '7.2', '7.1', 'pH'], [temp, '18.4', '18.6', 'C']]) {
      await field(item, 'direct-time').fill(at(2))
      await field(item, 'direct-measured').fill(measured)
      await field(item, 'direct-reference').fill(reference)
      await field(item, 'direct-unit').fill(unit)
      await field(item, 'direct-unit').blur()
    }
    assert.equal(await ph.locator('[data-test="unit-mismatch"]').count(), 0)
    await temp.locator('[data-test="unit-mismatch"]').filter({ hasText: '测量单位与比对项目不一致' }).waitFor()
    await form.locator('[data-test="save-complete"]').click()
    await toast(page, '测量单位与比对项目不一致')

    // a later group moved by hand keeps its time, and the interval is refused until it spans 10 minutes
    await times.nth(5).fill(at(12))
    await times.nth(5).press('Enter')
    await flow.locator('[data-test="flow-interval"]').filter({ hasText: '累计流量须为10分钟' }).waitFor()
    await times.first().fill(at(2))
    await times.first().press('Enter')
    assert.equal(await times.nth(5).inputValue(), at(12), 'the group set by hand keeps its time')
    await flow.locator('[data-test="flow-interval"]').filter({ hasText: '（10 分钟）' }).waitFor()
    await field(temp, 'direct-unit').fill('℃')
    await field(temp, 'direct-unit').blur()

    // the portable flow meter gives the reference volume over the level groups' interval
    await flow.locator('[data-test="reference-device-FLOW_RATE"]').click()
    await page.getByRole('option', { name: '便携式超声波流量计（TDS-100H）' }).locator('visible=true').first().click()
    const asked = page.waitForRequest((r) => r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/mqtt-candidates') && r.postDataJSON().role === 'FLOW_RATE')
    await form.locator('[data-test="sync-data"]').click()
    const question = (await asked).postDataJSON()
    assert.deepEqual([question.measurementTime, question.durationMinutes, question.deviceId], [at(2), 10, 9002])
    const dialog = page.getByRole('dialog', { name: '本次比对同步结果' })
    await dialog.locator('[data-test="sync-target-comparisonValue1"]').filter({ hasText: '累计流量 参比' }).filter({ hasText: '已回填，可继续手动修改' }).waitFor({ timeout: 60_000 })
    await dialog.locator('[data-test="sync-header"]').filter({ hasText: '其余项目请按提示核对或手填。' }).waitFor({ timeout: 60_000 })
    await dialog.getByRole('button', { name: 'Close' }).or(dialog.locator('.el-dialog__headerbtn')).first().click()
    assert.equal(await flow.locator('[data-test="f2"]').innerText(), 'F2 = 20.100')

    const sent = page.waitForRequest((r) => r.method() === 'POST' && /\/comparison-records\/local-submit$/.test(new URL(r.url()).pathname))
    await form.locator('[data-test="save-complete"]').click()
    const body = (await sent).postDataJSON()
    await toast(page, '比对记录已完成')
    const rate = body.envelope.details.find((d) => d.detailType === 'FLOW_RATE')
    assert.deepEqual([rate.measurementTime, rate.measuredValue, rate.comparisonValue1, rate.flowDurationMinutes], [at(2), 20.3, 20.1, 10])
    assert.deepEqual(body.envelope.details.map((d) => d.detailType).sort(), ['FLOW_LEVEL', 'FLOW_LEVEL', 'FLOW_LEVEL', 'FLOW_LEVEL', 'FLOW_LEVEL', 'FLOW_LEVEL', 'FLOW_RATE', 'PH_CHECK', 'TEMP_CHECK'])

    // opened again, the stored level groups show their verdict
    const held = await stack.sim.control('comparisons')
    const record = held.records.find((r) => r.id === held.requests.find((q) => q.requestKey === body.requestId).recordId)
    await page.keyboard.press('Escape')
    const row = rowOf(page, record.recordNumber)
    await row.waitFor({ timeout: 30_000 })
    await row.locator('[data-test="open-record"]').click()
    await page.locator('[data-test="item-FLOW"] [data-test="level-verdict"]').filter({ hasText: '液位判定：合格 · 6 组最大绝对误差 ≤ 10 mm · 液位比对 · 规则版本 1' }).waitFor({ timeout: 30_000 })
    // the stored volumes: the station's as its readings' difference, the device's as given
    assert.match(await page.locator('[data-test="item-FLOW"] [data-test="stored-flow"]').innerText(), /站端 20\.3 · 参比\s*20\.1/)
  })
})
