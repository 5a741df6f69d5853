// Device custody through the real program: an engineer registers the use of an instrument (the
// first receipt answers another version, so the submission is retried with its request key) and
// returns it with two photos; the instrument's device page then shows that history.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64')
const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 30000 })

test('an engineer borrows an instrument and returns it with two photos', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/device-custody`)
    const row = page.locator('[data-test="custody-pool"] .el-table__row').filter({ hasText: '便携式COD比对仪' })
    await row.getByText('可登记领用').waitFor()

    await stack.sim.control('custody/skew-receipts', { count: 1 })
    await row.locator('[data-test="custody-register"]').click()
    const dialog = page.locator('[data-test="custody-dialog"]')
    await dialog.locator('textarea[data-test="custody-reason"]').fill('比对测试 ST-JS-0001')
    const expected = dialog.locator('.el-form-item').filter({ hasText: '预计归还时间' }).locator('input')
    await expected.click()
    await expected.fill('2099-01-01 10:00:00')
    await expected.press('Enter')
    await dialog.locator('[data-test="custody-submit"]').click()
    await toast(page, '交接回执不完整，尚不能确认操作结果')
    await page.locator('[data-test="custody-pending"]').waitFor()
    await page.locator('[data-test="custody-retry"]').click()
    await toast(page, '设备交接已更新')
    await page.locator('[data-test="custody-pending"]').waitFor({ state: 'detached' })
    await row.getByText('本人已领用').waitFor()
    let held = await stack.sim.control('custody')
    assert.equal(held.custodies.length, 1, 'the retry did not register a second custody')
    assert.deepEqual([held.custodies[0].status, held.custodies[0].version], ['IN_USE', 1])

    await row.locator('[data-test="custody-return-register"]').click()
    await dialog.locator('textarea[data-test="custody-reason"]').fill('比对完成，设备完好')
    await dialog.getByText('正常', { exact: true }).click()
    await dialog.locator('input[data-test="custody-photos"]').setInputFiles([
      { name: '归还-正面.png', mimeType: 'image/png', buffer: PNG },
      { name: '归还-铭牌.png', mimeType: 'image/png', buffer: PNG },
    ])
    await dialog.locator('.photo').filter({ hasText: '已上传' }).nth(1).waitFor()
    await dialog.locator('[data-test="custody-submit"]').click()
    await toast(page, '设备交接已更新')
    held = await stack.sim.control('custody')
    assert.equal(held.custodies.length, 1)
    const c = held.custodies[0]
    assert.deepEqual([c.status, c.version, c.returnCondition, c.returnPhotos.length], ['CLOSED', 2, 'NORMAL', 2])
    for (const p of c.returnPhotos) assert.match(p, /^\/api\/station-service\/files\/maintenance\/records\/[0-9a-f]{32}\.png$/)
    await row.getByText('可登记领用').waitFor()

    // The same instrument's device page carries its custody and history.
    await page.goto(`${localOrigin}/#/station/device/detail?id=${c.deviceId}`)
    const section = page.locator('[data-test="device-detail-custody"]')
    await section.locator('[data-test="custody-pool"] .el-table__row').filter({ hasText: '便携式COD比对仪' }).getByText('可登记领用').waitFor({ timeout: 30000 })
    await section.locator('[data-test="custody-history"] .el-table__row').filter({ hasText: '比对测试 ST-JS-0001' }).getByText('已归还').waitFor()
  })
})
