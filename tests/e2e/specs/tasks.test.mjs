// Work orders through the real program: from the home card an engineer starts an order, goes
// through its items, links a calibration record and completes it with the station check-out;
// a check-out that still needs confirmation leaves the order finished and says so.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually, DEMO_PASSWORD } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const STATION = { latitude: 32.2611, longitude: 118.8402 }
const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 30000 })

// Direct reads with the user's own token, to see what the server holds.
async function api(username) {
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
    body: JSON.stringify({ username, password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
  })
  const token = (await login.json()).data.accessToken
  return async (path) => (await (await fetch(`${stack.sim.url}/api/${path}`, { headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' } })).json()).data
}

async function atStation(s) {
  await stack.sim.control('check-ins', { username: 'engineer', stationCode: 'ST-JS-0001' })
  await s.context.grantPermissions(['geolocation'], { origin: localOrigin })
  await s.context.setGeolocation(STATION)
}

// Every open item of the dialog: the positive result, or a value within range for a measured item.
async function completeItems(dialog) {
  const rows = dialog.locator('[data-test="task-item"]')
  const n = await rows.count()
  assert.ok(n > 0)
  for (let i = 0; i < n; i++) {
    const row = rows.nth(i)
    const result = row.locator('[data-test="item-result"]')
    if ((await result.innerText()).trim() !== '待填写') continue
    if (await row.locator('[data-test="item-value"]').count()) {
      const input = row.locator('[data-test="item-value"]')
      await input.fill('5')
      await input.blur()
    } else {
      await row.locator('[data-test="item-positive"]').click()
    }
    await eventually(async () => (await result.innerText()).trim() !== '待填写', { timeoutMs: 30000, message: `item ${i} saved` })
  }
}

test('from the home card an engineer starts a work order, links a calibration and completes it with the check-out', async (t) => {
  const get = await api('engineer')
  const order = await get('task-service/workflows/1')
  assert.equal(order.flowStatus, 'WAIT_START')
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await atStation(s)
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    const row = page.locator('[data-test="panel-work"] [data-test="card-tasks"] [data-test="card-row"]').filter({ hasText: order.workflowNo })
    await row.click()
    await eventually(async () => /\/operations\/task/.test(page.url()), { message: 'task page' })
    const dialog = page.locator('[data-test="task-dialog"]')
    await dialog.locator('[data-test="task-head"]').filter({ hasText: order.workflowNo }).waitFor()

    await dialog.locator('[data-test="task-start"]').click()
    await toast(page, '已开始执行')
    await dialog.locator('[data-test="task-status"]').filter({ hasText: '执行中' }).waitFor()

    // the analyser's item asks for its calibration record: link the station's existing one
    const ledgerItem = dialog.locator('[data-test="task-item"]').filter({ has: page.locator('[data-test="item-ledger"]') }).first()
    await ledgerItem.locator('[data-test="item-ledger"]').click()
    const ledger = page.locator('[data-test="task-ledger"]')
    await ledger.locator('[data-test="ledger-choose"]').click()
    await page.getByRole('option', { name: /COD在线分析仪/ }).locator('visible=true').first().click()
    const since = await stack.sim.lastSeq()
    await ledger.locator('[data-test="ledger-link"]').click()
    await toast(page, '台账已关联')
    const [linkCall] = await stack.sim.requests({ path: '/api/task-service/workflow-record-links', method: 'POST', since })
    assert.equal(linkCall.status, 200)
    await ledgerItem.locator('[data-test="item-link"]').filter({ hasText: /JZ|\d{8}/ }).waitFor()

    await completeItems(dialog)
    await dialog.locator('[data-test="task-complete"]').click()
    const confirm = page.locator('[data-test="task-complete-dialog"]')
    assert.equal(await confirm.locator('[data-test="complete-checkout"] input').isChecked(), true, 'the check-out is preset for an on-site order')
    const beforeComplete = await stack.sim.lastSeq()
    await confirm.locator('[data-test="complete-confirm"]').click()
    await toast(page, '工单已完成，出站打卡成功')
    await dialog.waitFor({ state: 'hidden' })

    const [checkOut] = await stack.sim.requests({ path: '/api/task-service/check-ins/check-out', since: beforeComplete })
    assert.equal(checkOut.status, 200)
    const done = await get('task-service/workflows/1')
    assert.equal(done.flowStatus, 'FINISHED')
    const records = await get('task-service/inspection-records?page=0&size=50')
    const record = records.content.find((r) => r.workflowNo === order.workflowNo)
    assert.ok(record, 'the completed round left an inspection record')
    assert.equal(record.totalCheckCount, record.completedCheckCount)
    assert.equal((await get('task-service/check-ins/current-status')).checkedIn, false)

    // and the engineer finds it in the inspection ledger
    await page.goto(`${localOrigin}/#/ledger/inspection`)
    await page.locator('[data-test="inspection-table"] .el-table__row').filter({ hasText: record.recordNumber }).waitFor()
  })
})

test('a check-out that still needs confirmation shows its message and the order stays finished', async (t) => {
  const get = await api('engineer')
  const order = await get('task-service/workflows/2')
  assert.equal(order.flowStatus, 'RUNNING')
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await atStation(s)
    await stack.sim.control('check-out/confirmation', { count: 1 })
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/operations/task?taskId=2&openDetail=true`)
    const dialog = page.locator('[data-test="task-dialog"]')
    await dialog.locator('[data-test="task-head"]').filter({ hasText: order.workflowNo }).waitFor()
    await completeItems(dialog)
    await dialog.locator('[data-test="task-complete"]').click()
    await page.locator('[data-test="task-complete-dialog"] [data-test="complete-confirm"]').click()
    await toast(page, '工单已完成，但出站未确认：出站位置距站点较远，需运维主管确认')
    await dialog.waitFor({ state: 'hidden' })
    assert.equal((await get('task-service/workflows/2')).flowStatus, 'FINISHED')
    assert.equal((await get('task-service/check-ins/current-status')).checkedIn, true, 'the check-in stays open')
    await page.locator('[data-test="task-table"] .el-table__row').filter({ hasText: order.workflowNo }).filter({ hasText: '已完成' }).waitFor()
  })
})
