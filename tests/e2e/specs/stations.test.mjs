// MN registration, assignment and two-step deletion; the station list and a station's detail.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, hashPath, notificationsGone } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

// The row of the MN list that holds this MN.
const mnRow = (page, mn) => page.locator('.mn-page__table .el-table__row').filter({ has: page.getByText(mn, { exact: true }) })

// Chooses an option of an Element Plus select found by its placeholder inside `scope`.
async function choose(page, scope, placeholder, option) {
  await scope.locator('.el-select').filter({ hasText: placeholder }).click()
  await page.getByRole('option', { name: option }).first().click()
}

test('an MN is registered with a generated number, assigned to a station and deleted through both confirmations', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'ops.admin')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/hj212/mn-management`)
    await mnRow(page, '32011600000001').waitFor()
    await page.getByText('可管理 MN 总数').waitFor()

    // Register: "自动生成" fills the MN.
    const since = await stack.sim.lastSeq()
    await page.getByRole('button', { name: '登记MN号' }).click()
    const form = page.getByRole('dialog', { name: '登记MN号' })
    await form.getByRole('button', { name: '自动生成' }).click()
    const mnInput = form.getByPlaceholder('请输入MN号')
    const mn = await mnInput.inputValue()
    assert.match(mn, /^20\d{10}$/)
    await page.getByText('已自动生成MN号：' + mn).waitFor()
    await form.getByRole('button', { name: '确定' }).click()
    await page.getByText('创建成功').waitFor()
    await form.waitFor({ state: 'hidden' })
    const [create] = await stack.sim.requests({ path: '/api/hj212-service/station-mn-binding/create', since })
    assert.equal(create.status, 200)

    // The new MN is pending: assign it to a station.
    const row = mnRow(page, mn)
    await row.getByText('待分配').waitFor()
    await row.getByRole('button', { name: '分配站点' }).click()
    const assign = page.getByRole('dialog', { name: '分配 MN 到站点' })
    await assign.getByText('MN：' + mn).waitFor()
    await choose(page, assign, '请选择排污企业', '常州精细化工股份有限公司')
    await choose(page, assign, '请选择目标站点', '常州精细化工雨水排口')
    await assign.getByRole('button', { name: '确认分配' }).click()
    await page.getByText('MN 已分配到站点').waitFor()
    await assign.waitFor({ state: 'hidden' })
    await row.getByText('常州精细化工雨水排口').waitFor()
    await row.getByRole('button', { name: '解绑' }).waitFor()
    const [assigned] = await stack.sim.requests({ path: `/api/hj212-service/station-mn-binding/mn/${mn}/assign`, since })
    assert.equal(assigned.status, 200)

    // Delete: the first step warns, the second wants the exact MN.
    await row.getByRole('button', { name: '删除' }).click()
    const first = page.getByRole('dialog', { name: '第一次确认：删除警告' })
    await first.getByText('相关的告警规则配置').waitFor()
    await first.getByText('常州精细化工雨水排口（ST-JS-0004）').waitFor()
    await first.getByRole('button', { name: '我已了解风险，继续' }).click()
    const second = page.getByRole('dialog', { name: '第二次确认：输入MN号' })
    const typed = second.getByPlaceholder('请输入：' + mn)
    await typed.fill(mn + 'X')
    await second.getByRole('button', { name: '确认删除' }).click()
    await second.getByText('MN号不匹配，请重新输入').waitFor()
    assert.equal((await stack.sim.requests({ path: `/api/hj212-service/station-mn-binding/mn/${mn}`, method: 'DELETE', since })).length, 0)
    await typed.fill(mn)
    await second.getByRole('button', { name: '确认删除' }).click()
    await page.getByText('MN号已彻底删除').waitFor()
    await row.waitFor({ state: 'detached' })
    const [deleted] = await stack.sim.requests({ path: `/api/hj212-service/station-mn-binding/mn/${mn}`, method: 'DELETE', since })
    assert.equal(deleted.status, 200)
  })
})

test('cancelling the delete warning keeps the MN', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'ops.admin')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/hj212/mn-management`)
    const row = mnRow(page, '32011600000099')
    await row.getByRole('button', { name: '删除' }).click()
    const first = page.getByRole('dialog', { name: '第一次确认：删除警告' })
    await first.getByText('未绑定站点').waitFor()
    await first.getByRole('button', { name: '取消' }).click()
    await page.getByText('已取消删除操作').waitFor()
    await row.waitFor()
  })
})

test('the station list opens a station detail with its devices and MN', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'ops.admin')
    await notificationsGone(page)
    const since = await stack.sim.lastSeq()
    await page.goto(`${localOrigin}/#/station/monitoring`)
    await page.locator('.station-list__title').filter({ hasText: '监测站点' }).waitFor()
    const rows = page.locator('.station-list__table .el-table__row')
    await rows.filter({ hasText: '长芦化工园区总排口' }).first().waitFor()
    // The treatment station is not an online-monitoring station.
    assert.equal(await rows.filter({ hasText: '长芦污水处理厂' }).count(), 0)
    const [list] = await stack.sim.requests({ path: '/api/station-service/stations', since })
    assert.match(decodeURIComponent(list.query), /stationTypes=WATER,WASTEWATER,/)

    await rows.filter({ hasText: '长芦化工园区总排口' }).first().getByRole('button', { name: '详情' }).click()
    await page.waitForURL((url) => url.hash.startsWith('#/station/detail'))
    assert.match(hashPath(page), /stationCode=ST-JS-0001/)
    await page.getByText('COD在线分析仪').waitFor()
    await page.getByText('水质采样设备').waitFor()
    await page.getByText('32011600000001').first().waitFor()
    await page.getByText('HJ 212 监测数据').waitFor()
    await page.getByText('化学需氧量').first().waitFor()
  })
})
