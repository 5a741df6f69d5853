// Operations contracts through the real program: the operations company requests a renewal,
// the enterprise approves it and the new end shows on the portfolio and on the home card;
// with automatic renewal on, a request passes at once.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const DAY = 86_400_000
const beijingDay = (ms) => new Date(ms + 8 * 3600_000).toISOString().slice(0, 10)
const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 30000 })
const CONTRACT = 'HT-JS-2023-018'

async function openPortfolio(page) {
  await page.goto(`${localOrigin}/#/contracts/portfolio`)
  await page.locator('[data-test="contract-table"] .el-table__row').filter({ hasText: CONTRACT }).waitFor()
}

// Opens the renewal of one station with its new end day; `send` submits it.
async function renewalDialog(page, station, day) {
  await page.locator('[data-test="contract-table"] .el-table__row').filter({ hasText: CONTRACT }).locator('[data-test="renew-open"]').click()
  const dialog = page.locator('[data-test="renew-dialog"]')
  const row = dialog.locator('[data-test="renew-station"]').filter({ hasText: station })
  await row.locator('.el-checkbox').click()
  await row.locator('[data-test="renew-end"]').fill(day)
  return { dialog, send: () => dialog.locator('[data-test="renew-send"]').click() }
}

test('the operations company requests a renewal, the enterprise approves it, and the new end shows on the portfolio and the home card', async (t) => {
  const today = Date.now()
  const newDay = beijingDay(today + 20 * DAY)
  const ops = await stack.session(t)
  await withDiagnostics(t, ops, async () => {
    await loginToHome(ops.page, 'ops.admin')
    await notificationsGone(ops.page)
    await openPortfolio(ops.page)
    const since = await stack.sim.lastSeq()
    const { dialog, send } = await renewalDialog(ops.page, '长芦化工园区总排口', newDay)
    await dialog.getByText('提交后等待所属排污企业审批，审批前不会延长任何站点服务期。').waitFor()
    await send()
    await toast(ops.page, '续签已提交，等待所属排污企业审批')
    await dialog.waitFor({ state: 'hidden' })
    const [sent] = await stack.sim.requests({ path: '/api/auth-service/contracts/portfolio/*', method: 'POST', since })
    assert.equal(sent.status, 200)
    await ops.page.locator('[data-test="renewal-table"] .el-table__row').filter({ hasText: CONTRACT }).filter({ hasText: '待企业审批' }).waitFor()
  })

  const ent = await stack.session(t)
  await withDiagnostics(t, ent, async () => {
    await loginToHome(ent.page, 'ent.admin')
    await notificationsGone(ent.page)
    await openPortfolio(ent.page)
    const request = ent.page.locator('[data-test="renewal-table"] .el-table__row').filter({ hasText: CONTRACT }).filter({ hasText: '待企业审批' })
    await request.locator('[data-test="renewal-approve"]').click()
    await ent.page.locator('.el-message-box').getByRole('button', { name: '通过' }).click()
    await toast(ent.page, '申请已处理')
    await ent.page.locator('[data-test="contract-station"]').filter({ hasText: '长芦化工园区总排口' }).filter({ hasText: `至 ${newDay}` }).waitFor()
  })

  const home = await stack.session(t)
  await withDiagnostics(t, home, async () => {
    await loginToHome(home.page, 'ent.admin')
    const warning = home.page.locator('[data-test="panel-warning"]')
    await warning.getByRole('tab', { name: /合同服务期/ }).click()
    const row = warning.locator('[data-test="card-contracts"] [data-test="card-row"]').filter({ hasText: `合同 ${CONTRACT} · 服务期至 ${newDay}` })
    await row.getByText('20 天后到期').waitFor()
  })
})

test('with automatic renewal on, a renewal request passes at once', async (t) => {
  const ent = await stack.session(t)
  await withDiagnostics(t, ent, async () => {
    await loginToHome(ent.page, 'ent.admin')
    await notificationsGone(ent.page)
    await openPortfolio(ent.page)
    await ent.page.locator('[data-test="contract-renewals"] .el-switch').first().click()
    await toast(ent.page, '后续续签申请将自动通过')
  })
  const ops = await stack.session(t)
  await withDiagnostics(t, ops, async () => {
    await loginToHome(ops.page, 'ops.admin')
    await notificationsGone(ops.page)
    await openPortfolio(ops.page)
    const day = beijingDay(Date.now() + 400 * DAY)
    const { dialog, send } = await renewalDialog(ops.page, '长芦污水处理厂', day)
    await dialog.getByText('企业开启自动续签，提交后整份申请自动通过。').waitFor()
    await send()
    await toast(ops.page, '续签已自动通过，各站点按新服务期生效')
    await ops.page.locator('[data-test="contract-station"]').filter({ hasText: '长芦污水处理厂' }).filter({ hasText: `至 ${day}` }).waitFor()
  })
})
