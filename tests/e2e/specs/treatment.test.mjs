// Treatment plant ledgers through the real program: an engineer at the plant records a flow
// entry and takes it to review; two clients save the same cloud draft; a hand-over is accepted
// by its receiver; an approved laboratory result becomes a record; the CSV export is saved.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually, DEMO_NAMES, DEMO_PASSWORD } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const PLANT = 'ST-JS-0002'
const DAY = 86_400_000
// Yesterday in Beijing: its day shift (08:00-20:00) lies wholly in the past whenever this runs.
const yesterday = new Date(Date.now() + 8 * 3600_000 - DAY).toISOString().slice(0, 10)
const at = (hm) => `${yesterday} ${hm}`

async function simApi(username, method, path, body) {
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-App-Client': 'BUSINESS' },
    body: JSON.stringify({ username, password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
  })
  const token = (await login.json()).data.accessToken
  const res = await fetch(`${stack.sim.url}/api${path}`, {
    method, headers: { Authorization: `Bearer ${token}`, 'X-App-Client': 'BUSINESS', 'Content-Type': 'application/json', 'X-Treatment-Entry-Version': '2' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const answer = await res.json()
  assert.equal(answer.success, true, `${method} ${path}: ${JSON.stringify(answer)}`)
  return answer.data
}

async function choose(page, select, option) {
  await select.click()
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).locator('visible=true').first().click()
}

async function typeTime(picker, text) {
  const input = picker.locator('input').first()
  await input.click()
  await input.fill(text)
  await input.press('Enter')
}

async function fill(input, text) {
  await input.fill(text)
  await input.blur()
}

async function openWorkbench(page) {
  await page.goto(`${localOrigin}/#/station/treatment`)
  const ws = page.locator('[data-test="treatment-workspace"]')
  await ws.locator('[data-test="section-workbench"]').waitFor({ timeout: 30000 })
  await typeTime(ws.locator('[data-test="business-date"]'), yesterday)
  await ws.locator('[data-test="workbench-window"]').filter({ hasText: `${yesterday} 08:00:00` }).waitFor({ timeout: 30000 })
  return ws
}

/** Signs in as `username` and opens the workbench on yesterday's day shift. */
async function workbenchAs(page, username) {
  await loginToHome(page, username)
  await notificationsGone(page)
  return openWorkbench(page)
}

const checkIn = (username) => stack.sim.control('check-ins', { username, stationCode: PLANT })
const editorOf = (ws) => ws.locator('[data-test="entry-editor"]')
/** Starts a new entry of `kind` on the workbench and returns its editor. */
async function newEntry(ws, kind) {
  await ws.locator(`[data-test="new-entry-${kind}"]`).click()
  return editorOf(ws)
}
const notice = (ed, text) => ed.locator('[data-test="entry-notice"]').filter({ hasText: text }).waitFor({ timeout: 30000 })
const status = (ed, text) => ed.locator('[data-test="entry-status"]').filter({ hasText: text }).waitFor({ timeout: 30000 })

async function commitEntry(ed) {
  await ed.locator('[data-test="commit"]').click()
  await notice(ed, '已保存，请确认完整后提交审核')
}

const recordsOf = async (kind) => (await simApi('engineer', 'GET', `/station-service/treatment/stations/${PLANT}/records?kind=${kind}&page=0&size=20`)).content

async function fillFlowEntry(page, ed) {
  await typeTime(ed.locator('[data-test="observed-at"]').first(), at('19:00:00'))
  const item = ed.locator('[data-test="entry-item"]').first()
  await choose(page, item.locator('[data-test="item-target"]'), /粗格栅/)
  await choose(page, item.locator('[data-test="detail-direction"]'), '进水')
  await fill(item.locator('input[data-test="detail-startReading"]'), '100')
  await fill(item.locator('input[data-test="detail-endReading"]'), '150')
  await fill(item.locator('input[data-test="item-value"]'), '50')
  await typeTime(item.locator('[data-test="item-observed-at"]'), at('19:00:00'))
}

test('an engineer at the plant records a flow entry, commits, confirms and submits it for review', async (t) => {
  await checkIn('engineer')
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const ws = await workbenchAs(page, 'engineer')
    const ed = await newEntry(ws, 'FLOW')
    // the chosen window is yesterday's: the current time is not put in for a past observation
    await notice(ed, '所选为历史或其他班次窗口')
    await fillFlowEntry(page, ed)

    const since = await stack.sim.lastSeq()
    await commitEntry(ed)
    await status(ed, '待确认')
    const writes = (await stack.sim.requests({ path: `/api/station-service/treatment/*`, since })).filter((w) => w.method !== 'GET')
    assert.deepEqual(writes.map((w) => w.path.replace(/\/\d+/g, '/{id}')), [
      `/api/station-service/treatment/stations/${PLANT}/entry-drafts`,
      `/api/station-service/treatment/stations/${PLANT}/entry-drafts/{id}/commit`,
    ])

    await ed.locator('[data-test="action-confirm"]').click()
    await status(ed, '待提交审核')
    await ed.locator('[data-test="action-submit"]').click()
    await status(ed, '待审核')
    await ws.locator('[data-test="records-table"] [data-test="record-status"]').filter({ hasText: '待审核' }).first().waitFor({ timeout: 30000 })

    const [record] = await recordsOf('FLOW')
    assert.equal(record.ledgerStatus, 'PENDING')
    assert.deepEqual([record.items[0].details.startReading, record.items[0].details.endReading, record.items[0].value], [100, 150, 50])
  })
})

test('two clients save the same cloud draft: the second sees the conflict view and neither version is lost', async (t) => {
  await checkIn('engineer')
  const a = await stack.session(t)
  const b = await stack.session(t)
  await withDiagnostics(t, a, async () => {
    const wsA = await workbenchAs(a.page, 'engineer')
    const edA = await newEntry(wsA, 'ENERGY')
    await fill(edA.locator('input[data-test="remarks"]'), '甲客户端初稿')
    await edA.locator('[data-test="save-draft"]').click()
    await notice(edA, '填写草稿已保存')

    const wsB = await workbenchAs(b.page, 'engineer')
    await wsB.locator('[data-test="own-draft"]').filter({ hasText: 'v1' }).locator('[data-test="continue-draft"]').click()
    const edB = editorOf(wsB)
    await edB.locator('input[data-test="remarks"]').waitFor()
    assert.equal(await edB.locator('input[data-test="remarks"]').inputValue(), '甲客户端初稿')

    await fill(edA.locator('input[data-test="remarks"]'), '甲客户端改稿')
    await edA.locator('[data-test="save-draft"]').click()
    await edA.locator('[data-test="entry-status"]').filter({ hasText: 'v2' }).waitFor()

    await fill(edB.locator('input[data-test="remarks"]'), '乙客户端改稿')
    await edB.locator('[data-test="save-draft"]').click()
    const conflict = edB.locator('[data-test="draft-conflict"]')
    await conflict.filter({ hasText: '云端版本 2 与当前版本冲突，未覆盖任何一方。' }).waitFor({ timeout: 30000 })
    assert.equal(await edB.locator('input[data-test="remarks"]').inputValue(), '乙客户端改稿')

    // the cloud still holds the first client's version
    let drafts = await simApi('engineer', 'GET', `/station-service/treatment/stations/${PLANT}/entry-drafts`)
    assert.deepEqual(drafts.filter((d) => d.status === 'ACTIVE').map((d) => [d.version, d.payload.remarks]), [[2, '甲客户端改稿']])

    // the second client keeps its content as a draft of its own
    await conflict.locator('[data-test="keep-copy"]').click()
    await edB.locator('[data-test="save-draft"]').click()
    await notice(edB, '填写草稿已保存')
    drafts = await simApi('engineer', 'GET', `/station-service/treatment/stations/${PLANT}/entry-drafts`)
    assert.deepEqual(drafts.filter((d) => d.status === 'ACTIVE').map((d) => d.payload.remarks).sort(), ['乙客户端改稿', '甲客户端改稿'])
    assert.notEqual(drafts[0].payload.requestId, drafts[1].payload.requestId)
  })
})

test('a hand-over to a receiver: the engineer hands over, only the named receiver accepts, then it goes to review', async (t) => {
  await checkIn('engineer')
  await checkIn('station.manager')
  const a = await stack.session(t)
  const b = await stack.session(t)
  await withDiagnostics(t, a, async () => {
    const ws = await workbenchAs(a.page, 'engineer')
    const ed = await newEntry(ws, 'HANDOVER')
    await typeTime(ed.locator('[data-test="observed-at"]'), at('20:00:00'))
    const item = ed.locator('[data-test="entry-item"]').first()
    // the receivers are the plant's own people
    await choose(a.page, item.locator('[data-test="detail-receiverCode"]'), DEMO_NAMES['station.manager'])
    await fill(item.locator('input[data-test="detail-operatingSummary"]'), '进出水正常，二沉池排泥一次')
    await typeTime(item.locator('[data-test="item-observed-at"]'), at('20:00:00'))
    await commitEntry(ed)
    await ed.locator('[data-test="action-confirm"]').click()
    await status(ed, '已交出，待接班')
    // the one who handed over may recall but neither accept nor submit
    await ed.locator('[data-test="action-handover-recall"]').waitFor()
    assert.equal(await ed.locator('[data-test="action-handover-accept"]').count(), 0)
    assert.equal(await ed.locator('[data-test="action-submit"]').count(), 0)

    const wsB = await workbenchAs(b.page, 'station.manager')
    await choose(b.page, wsB.locator('[data-test="records-kind"]'), '交接班')
    await wsB.locator('[data-test="records-table"] .el-table__row').filter({ hasText: '已交出，待接班' }).first().locator('[data-test="open-record"]').click()
    const edB = editorOf(wsB)
    await edB.locator('[data-test="action-handover-accept"]').click()
    await status(edB, '待提交审核')
    await edB.locator('[data-test="action-submit"]').click()
    await status(edB, '待审核')

    const [record] = await recordsOf('HANDOVER')
    assert.equal(record.ledgerStatus, 'PENDING')
    assert.equal(record.handoverTo, record.acceptedBy)
    assert.notEqual(record.createdBy, record.acceptedBy)
  })
})

test('an approved laboratory result is imported into a water-quality record', async (t) => {
  await checkIn('engineer')
  // the laboratory measures a sample of the plant's outlet and approves the result
  const sampleNumber = 'S-TREAT-0001'
  const made = await simApi('lab.tech', 'POST', '/lab-service/lab-measurement-records', {
    requestKey: 'treatment-e2e-lab-0001', sampleNumber, sampleName: '总出水', stationCode: PLANT, stationName: '长芦污水处理厂', source: 'LAB_TEST',
    details: [{ monitoringFactors: 'w01018', detectionMethod: '重铬酸盐法', measurementValue1: 23.4, measurementValue2: 23.6, averageValue: 23.5, unit: 'mg/L' }],
  })
  await simApi('lab.tech', 'POST', `/lab-service/lab-measurement-approvals/${made.id}/submit`, {})
  await simApi('lab.manager', 'POST', `/lab-service/lab-measurement-approvals/${made.id}/approve`, { comment: '' })

  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const ws = await workbenchAs(page, 'engineer')
    await ws.getByRole('tab', { name: '水质测量' }).click()
    const panel = ws.locator('[data-test="import-panel"]')
    await panel.getByText('实验室样品', { exact: true }).click()
    await choose(page, panel.locator('[data-test="import-point"]'), /总出水口/)
    await fill(panel.locator('input[data-test="import-sample"]'), sampleNumber)
    await panel.locator('[data-test="import-search"]').click()
    const row = panel.locator('[data-test="import-rows"] .el-table__row').filter({ hasText: '已批准结果 v' })
    await row.first().waitFor({ timeout: 30000 })
    await row.first().locator('.el-checkbox').click()
    await panel.locator('[data-test="import-add"]').click()
    await panel.locator('[data-test="import-notice"]').filter({ hasText: '来源已加入填写草稿' }).waitFor({ timeout: 30000 })

    const ed = editorOf(ws)
    await ed.locator('[data-test="pending-refs"]').filter({ hasText: '待引用来源 1 条' }).waitFor()
    // yesterday's shift: the entry asks for the real time of the record instead of taking the current one
    assert.equal(await ed.locator('[data-test="observed-at"] input').inputValue(), '')
    await typeTime(ed.locator('[data-test="observed-at"]'), at('19:30:00'))
    await commitEntry(ed)
    await status(ed, '待确认')

    const content = await recordsOf('WATER_QUALITY')
    assert.equal(content.length, 1)
    assert.deepEqual(content[0].pendingEvidenceRefs, [])
    const [item] = content[0].items
    assert.deepEqual([item.sourceType, item.pointCode, item.factorCode, item.value, item.unit], ['LAB_RESULT', 'P-OUT', 'w01018', 23.5, 'mg/L'])
    // the same result cannot be imported a second time
    const again = await simApi('engineer', 'GET', `/station-service/treatment/lab-candidates?stationCode=${PLANT}&pointCode=P-OUT&sampleNumber=${sampleNumber}`)
    assert.deepEqual(again.map((r) => [r.alreadyImported, r.importedRecordId]), [[true, content[0].id]])
  })
})

test('the CSV export of the records is saved into the save folder', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    const ws = await workbenchAs(page, 'engineer')
    const saved = page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await ws.locator('[data-test="export-csv"]').click()
    const answer = await (await saved).json()
    assert.equal(answer.data.cancelled, false)
    const target = join(stack.client.saveDir, answer.data.filename)
    assert.match(answer.data.filename, new RegExp(`^${PLANT}-`))
    await eventually(async () => existsSync(target) || undefined, { message: 'the saved export' })
    const text = readFileSync(target, 'utf8')
    assert.match(text, /台账编号,类别,班次,记录时间,状态,明细数/)
  })
})
