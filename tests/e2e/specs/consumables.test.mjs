// Quick consumable replacement through the real program: a typed label is read up to its "|",
// the replacement is sent once even when the button is pressed twice, and the page moves to the
// replacement ledger.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, notificationsGone, eventually } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const formItem = (scope, label) => scope.locator('.el-form-item').filter({ has: scope.page().locator(`label:text-is("${label}")`) })
async function choose(page, item, option) {
  await item.locator('.el-select').first().click()
  await page.getByRole('option', typeof option === 'string' ? { name: option, exact: true } : { name: option }).locator('visible=true').first().click()
}

test('a typed label loads its item, and a double press replaces exactly one piece', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  const stock = async () => (await stack.sim.control('consumables?itemNumber=CS240001'))
  const before = await stock()
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/consumables/quick-replace`)
    await page.locator('[data-test="quick-replace"]').waitFor()
    await page.locator('input[data-test="item-input"]').fill('CS240001|x')
    await page.locator('[data-test="lookup"]').click()
    await page.locator('[data-test="item-number"]').filter({ hasText: /^CS240001$/ }).waitFor()
    const form = page.locator('[data-test="replace-form"]')
    // the station comes from the item; its devices that take this consumable are offered
    await formItem(form, '站点').locator('.el-select').filter({ hasText: '长芦化工园区总排口' }).waitFor()
    await choose(page, formItem(form, '设备'), /\(DEV-00001\)$/)
    await choose(page, formItem(form, '更换原因'), '到期更换')

    const since = await stack.sim.lastSeq()
    // two presses in the same moment: the second must not send anything
    await page.locator('[data-test="submit"]').evaluate((b) => { b.click(); b.click() })
    await page.waitForURL((url) => url.hash.startsWith('#/ledger/replace'), { timeout: 30000 })
    await page.locator('[data-test="replace-rows"]').getByText('CS240001').waitFor()

    const after = await stock()
    assert.equal(after.quantity, before.quantity - 1)
    assert.equal(after.replacements.length, 1)
    const sent = await stack.sim.requests({ path: '/api/consumable-service/consumable-inventory/CS240001/replace', method: 'POST', since })
    assert.equal(sent.length, 1)
    assert.match(sent[0].headers.idempotencyKey, /^[A-Za-z0-9_-]{16,64}$/)
  })
})

test('a replacement whose answer is lost is sent again with the same key and uses one piece', async (t) => {
  const s = await stack.session(t)
  const { page } = s
  const stock = async () => (await stack.sim.control('consumables?itemNumber=CS240003'))
  const before = await stock()
  await withDiagnostics(t, s, async () => {
    await loginToHome(page, 'engineer')
    await notificationsGone(page)
    await page.goto(`${localOrigin}/#/consumables/quick-replace?itemNumber=CS240003`)
    await page.locator('[data-test="item-number"]').filter({ hasText: /^CS240003$/ }).waitFor()
    const form = page.locator('[data-test="replace-form"]')
    await formItem(form, '站点').locator('.el-select').filter({ hasText: '常州' }).waitFor()
    await choose(page, formItem(form, '设备'), /\(DEV-\d+\)$/)
    await choose(page, formItem(form, '更换原因'), '定期更换')
    await stack.sim.control('faults', { path: '/api/consumable-service/consumable-inventory/CS240003/replace', method: 'POST', drop: true, afterCommit: true })
    const since = await stack.sim.lastSeq()
    await page.locator('[data-test="submit"]').click()
    await page.locator('[data-test="submit"]').filter({ hasText: '重试原提交（保持原请求号）' }).waitFor()
    assert.equal((await stock()).quantity, before.quantity - 1)
    await page.locator('[data-test="submit"]').click()
    await page.waitForURL((url) => url.hash.startsWith('#/ledger/replace'), { timeout: 30000 })
    const sent = await eventually(async () => {
      const all = await stack.sim.requests({ path: '/api/consumable-service/consumable-inventory/CS240003/replace', method: 'POST', since })
      return all.length === 2 && all
    })
    assert.equal(sent[0].headers.idempotencyKey, sent[1].headers.idempotencyKey)
    const after = await stock()
    assert.equal(after.quantity, before.quantity - 1)
    assert.equal(after.replacements.length, 1)
  })
})
