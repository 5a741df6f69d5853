// Ledgers through the real program: a calibration recorded at the station, completed, submitted
// and approved in the approval centre; the read-only state away from the station; a repair whose
// answer is lost after the server saved it.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const STATION = /^长芦化工园区总排口/

// Chooses an option of the Element Plus select inside `item` (a form item or a wrapper):
// the open dropdown's option of exactly that name, or matching a pattern.
async function choose(page, item, option) {
  await item.locator('.el-select').first().click()
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).locator('visible=true').first().click()
}
const formItem = (scope, label) => scope.locator('.el-form-item').filter({ has: scope.page().locator(`label:text-is("${label}")`) })

async function typeDate(item, text) {
  const input = item.locator('input').first()
  await input.click()
  await input.fill(text)
  await input.press('Enter')
}

async function openLedger(page, path, testId) {
  await page.goto(`${localOrigin}/#${path}`)
  await page.locator(`[data-test="${testId}"]`).waitFor()
}

const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor()

test('an engineer at the station records a calibration, completes and submits it; an inspector approves it in the centre', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await openLedger(page, '/ledger/calibration', 'calibration-ledger')
    await page.locator('[data-test="new-record"]').click()
    const form = page.locator('[data-test="calibration-form"]')
    await choose(page, formItem(form, '站点'), STATION)
    await choose(page, formItem(form, '设备'), '氨氮在线分析仪（DEV-00002）')
    await choose(page, formItem(form, '监测因子'), '氨氮')
    await typeDate(formItem(form, '校准时间'), '2026-12-15 10:00:00')
    await formItem(form, '标准物质').locator('input').fill('氨氮标准溶液')
    for (const [label, value] of [['零点浓度', '0'], ['量程浓度', '10'], ['零点信号', '0.012'], ['量程信号', '1.012']]) {
      const input = formItem(form, label).locator('input')
      await input.fill(value)
      await input.blur()
    }
    await form.locator('[data-test="curve"]').filter({ hasText: 'y = 0.100000x + 0.012000' }).waitFor()
    await formItem(form, '校准结果').getByText('合格', { exact: true }).click()

    const since = await stack.sim.lastSeq()
    await form.locator('[data-test="save-draft"]').click()
    await toast(page, '校准记录已保存')
    await form.locator('[data-test="save-complete"]').click()
    await toast(page, '校准记录已完成')
    const writes = (await stack.sim.requests({ path: '/api/station-service/calibrations*', since })).filter((w) => w.method !== 'GET')
    assert.deepEqual(writes.map((w) => w.method), ['POST', 'PUT'])
    assert.match(writes[0].headers.idempotencyKey ?? '', /^[A-Za-z0-9_-]{16,64}$/)
    await page.getByRole('dialog').getByRole('button', { name: '关闭' }).first().click()

    const row = page.locator('[data-test="ledger-table"] .el-table__row').filter({ hasText: '氨氮在线分析仪' }).filter({ hasText: '已完成' }).first()
    await row.waitFor()
    const recordNumber = (await row.locator('td').first().innerText()).trim()
    await row.locator('[data-test="approval-submit"]').click()
    await toast(page, '提交审核成功')
    await page.locator('[data-test="ledger-table"] .el-table__row').filter({ hasText: recordNumber }).getByText('审批中').waitFor()

    // the inspector of the same organisation approves it in the centre
    const q = await stack.session(t)
    await loginToHome(q.page, 'qc.inspector')
    await notificationsGone(q.page)
    await q.page.goto(`${localOrigin}/#/approval/unified-center`)
    const pendingRow = q.page.locator('[data-test="approval-list-pending"] .el-table__row').filter({ hasText: '校准记录审批 - 氨氮在线分析仪' }).first()
    await pendingRow.waitFor()
    await pendingRow.locator('[data-test="centre-approve"]').click()
    await q.page.getByRole('dialog', { name: '通过' }).getByRole('button', { name: '确定' }).click()
    await toast(q.page, '操作成功')

    await page.reload()
    await page.locator('[data-test="ledger-table"] .el-table__row').filter({ hasText: recordNumber }).getByText('已审批').waitFor()
    const stored = (await stack.sim.control('ledgers?category=CALIBRATION')).records.find((r) => r.recordNumber === recordNumber)
    assert.equal(stored.ledgerStatus, 'APPROVED')
  })
})

test('an engineer who is not checked in sees the read-only notice and cannot save', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', state: 'out' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await openLedger(page, '/ledger/calibration', 'calibration-ledger')
    await page.getByText('非在站仅可查看台账，请在对应站点打卡进站；补录同样需要在站').first().waitFor()
    await page.locator('[data-test="new-record"]').click()
    const form = page.locator('[data-test="calibration-form"]')
    await choose(page, formItem(form, '站点'), STATION)
    await form.getByText('非在站仅可查看台账，请在对应站点打卡进站后录入').waitFor()
    const since = await stack.sim.lastSeq()
    for (const id of ['save-draft', 'save-complete']) {
      const button = form.locator(`[data-test="${id}"]`)
      assert.equal(await button.getAttribute('aria-disabled'), 'true', id)
      await button.click({ force: true })
    }
    assert.deepEqual(await stack.sim.requests({ path: '/api/station-service/calibrations', method: 'POST', since }), [])
  })
})

test('a repair whose connection drops after the server saved it blocks further saves until confirmed, and exists once', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  const content = `更换采样泵管 ${Date.now()}`
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await openLedger(page, '/ledger/maintenance', 'repair-ledger')
    await page.locator('[data-test="new-record"]').click()
    const form = page.locator('[data-test="repair-form"]')
    await choose(page, formItem(form, '站点'), STATION)
    await choose(page, formItem(form, '维修类型'), '故障维修')
    await typeDate(formItem(form, '维修日期'), '2026-12-15 09:30:00')
    await form.locator('textarea[data-test="repair-content"], [data-test="repair-content"] textarea').first().fill(content)

    await stack.sim.control('faults', { path: '/api/station-service/repairs', method: 'POST', drop: true, afterCommit: true })
    t.after(() => stack.sim.control('faults', undefined, 'DELETE'))
    const since = await stack.sim.lastSeq()
    await form.locator('[data-test="save-draft"]').click()
    await form.locator('[data-test="unconfirmed-save"]').waitFor()
    // the unconfirmed request survives in the namespaced storage
    const journal = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('corvane.BUSINESS:ledger-write.v1:')))
    assert.equal(journal.length, 1)

    await form.locator('[data-test="save-draft"]').click()
    await toast(page, '维修保存结果尚未核对，请查询原保存结果')
    assert.equal((await stack.sim.requests({ path: '/api/station-service/repairs', method: 'POST', since })).length, 1)

    await form.locator('[data-test="confirm-pending"]').click()
    await toast(page, '维修记录已保存')
    await form.locator('[data-test="unconfirmed-save"]').waitFor({ state: 'detached' })
    const posts = await stack.sim.requests({ path: '/api/station-service/repairs', method: 'POST', since })
    assert.equal(posts.length, 2)
    assert.equal(posts[0].headers.idempotencyKey, posts[1].headers.idempotencyKey)
    const held = await eventually(async () => (await stack.sim.control('ledgers?category=MAINTENANCE')).records.filter((r) => r.maintenanceContent === content), { message: 'the saved repair' })
    assert.equal(held.length, 1)
    assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('corvane.BUSINESS:ledger-write.v1:'))), [])
  })
})

test('a verification takes its reading, time and standard in use from a stored HJ 212 check packet and is judged', async (t) => {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await openLedger(page, '/ledger/verification', 'verification-ledger')
    await page.locator('[data-test="new-record"]').click()
    const form = page.locator('[data-test="verification-form"]')
    await choose(page, formItem(form, '站点'), STATION)
    await choose(page, formItem(form, '设备'), /DEV-00001/)
    await choose(page, formItem(form, '监测因子'), '化学需氧量')
    await form.locator('[data-test="fetch-check"]').click()
    const picker = page.getByRole('dialog', { name: '获取核查数据' })
    await picker.locator('[data-test="pick-check"]:not([disabled])').first().click()
    await toast(page, '已回填 HJ212 数据和在用标液，请核实采集时间、浓度和读数后保存')
    await form.locator('[data-test="judgement"] .el-tag').filter({ hasText: /^(合格|不合格)$/ }).waitFor()
    assert.match(await formItem(form, '备注').locator('textarea').inputValue(), /^HJ212人工获取：DataTime=\d{4}-\d\d-\d\d \d\d:\d\d:\d\d（采集时间，请核实）$/)

    await form.locator('.ledger-form__actions').getByRole('button', { name: '保存草稿' }).click()
    await toast(page, '核查记录已保存')
    const saved = (await stack.sim.control('ledgers?category=VERIFICATION')).records.filter((r) => r.deviceCode === 'DEV-00001').at(-1)
    assert.equal(saved.standardItemNumber, 'CS240009')
    assert.equal(saved.standardSubstance, 'COD核查标准溶液')
    assert.equal(saved.items[0].verificationParameter, 32)
    assert.equal(typeof saved.items[0].verificationValue, 'number')
    assert.equal(typeof saved.items[0].isPassed, 'boolean')
  })
})

test('an alert opens the exception form preset from it; the saved record names the alert and takes the uploaded photo', async (t) => {
  await stack.sim.control('check-ins', { username: 'station.manager', stationCode: 'ST-JS-0001' })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'station.manager')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/hj212/alert?tab=records`)
    const row = page.locator('.el-table__body tr', { hasText: '化学需氧量超标' })
    await row.locator('[data-test="alert-exception"]').click()
    const form = page.getByRole('dialog', { name: '新增异常记录' }).locator('[data-test="exception-form"]')
    await form.waitFor()
    assert.equal(await formItem(form, '异常值').locator('input').inputValue(), '62.4')
    assert.ok(await formItem(form, '异常值').locator('input').isDisabled())
    await choose(page, formItem(form, '设备'), /DEV-00001/)
    await formItem(form, '异常描述').locator('textarea').fill('化学需氧量超标，现场复核进水水质')
    // a photo goes up under the form's batch and joins the record with the save
    await form.locator('[data-test="attachment-input"]').setInputFiles({ name: '现场.png', mimeType: 'image/png', buffer: Buffer.from('png') })
    await form.getByText('待随保存提交').waitFor()
    await form.locator('.ledger-form__actions').getByRole('button', { name: '保存', exact: true }).click()
    await toast(page, '异常记录已保存')
    const saved = (await stack.sim.control('ledgers?category=EXCEPTION')).records.find((r) => r.sourceAlertId === 1)
    assert.ok(saved, 'an exception record names alert 1')
    assert.deepEqual([saved.stationCode, saved.exceptionType, saved.exceptionValue, saved.standardValue], ['ST-JS-0001', 'THRESHOLD_EXCEEDED', 62.4, 50])
    assert.equal(saved.attachments.length, 1)
    assert.match(saved.attachments[0], /^\/api\/station-service\/files\/maintenance\/records\/[0-9a-f]{32}\.png$/)
    const write = (await stack.sim.requests({ path: '/api/station-service/exceptions*' })).find((w) => w.method === 'POST')
    assert.match(write.query, /(^|[?&])fileKey=[A-Za-z0-9_-]{16,64}/)
  })
})

test('the exception ledger lists its records with their figures, and a handling step moves the record on', async (t) => {
  const held = (await stack.sim.control('ledgers?category=EXCEPTION')).records
  const record = held.find((r) => r.status === 'IN_PROGRESS' && r.ledgerStatus === 'DRAFT')
  assert.ok(record, 'an exception in progress')
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: record.stationCode })
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/ledger/exception`)
    const ledger = page.locator('[data-test="exception-ledger"]')
    const row = ledger.locator('.el-table__row').filter({ hasText: record.recordNumber }).first()
    await row.waitFor({ timeout: 30_000 })
    await ledger.locator('[data-test="figures"]').filter({ hasText: '严重/高' }).waitFor()

    await row.getByRole('button', { name: '已解决', exact: true }).click()
    await page.locator('.el-message').filter({ hasText: '已解决已确认' }).first().waitFor({ timeout: 30_000 })
    const now = (await stack.sim.control('ledgers?category=EXCEPTION')).records.find((r) => r.id === record.id)
    assert.equal(now.status, 'RESOLVED')
    assert.equal(now.version, record.version + 1)
    await row.getByRole('button', { name: '关闭', exact: true }).waitFor({ timeout: 30_000 })
  })
  await stack.sim.control('check-ins', { username: 'engineer', state: 'out' })
})
