// Menu navigation across sections: pages of different sections open from the side menu as work tabs.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, hashPath } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

test('pages of different sections open from the side menu and stay as work tabs', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ops.admin')
    const side = s.page.locator('aside').first()
    const tabs = s.page.getByRole('tablist', { name: '标签页' })

    await side.getByText('在线监测运维', { exact: true }).click()
    await side.getByText('监测站点', { exact: true }).click()
    await s.page.waitForURL((url) => url.hash === '#/station/monitoring')
    await tabs.getByText('监测站点', { exact: true }).waitFor()

    await side.getByText('告警处理', { exact: true }).click()
    await s.page.waitForURL((url) => url.hash.startsWith('#/hj212/'))
    const alertsPath = hashPath(s.page)
    await tabs.getByText('告警处理', { exact: true }).waitFor()

    // Another section: the work bench and its home page.
    await side.getByText('工作台', { exact: true }).click()
    await side.getByText('总览', { exact: true }).click()
    await s.page.waitForURL((url) => url.hash === '#/dashboard/console')

    // Earlier tabs are still there and lead back to their pages.
    await tabs.getByText('监测站点', { exact: true }).click()
    await s.page.waitForURL((url) => url.hash === '#/station/monitoring')
    await tabs.getByText('告警处理', { exact: true }).click()
    assert.equal(await s.page.waitForURL((url) => url.hash === '#' + alertsPath).then(() => hashPath(s.page)), alertsPath)
  })
})
