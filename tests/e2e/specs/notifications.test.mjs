// The header's unread counter, the notification center and the preference page against the simulator.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, localOrigin, DEMO_PASSWORD } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

const toolLabelled = (page, label) => page.getByRole('button', { name: label, exact: true })

async function apiToken(username) {
  const res = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
    body: JSON.stringify({ username, password: DEMO_PASSWORD, clientType: 'BUSINESS' }),
  })
  const { data } = await res.json()
  return { token: data.accessToken, userCode: data.user.userCode }
}

test('marking a notification read in the center lowers the header counter', async (t) => {
  await stack.sim.control('reset', {})
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const { token } = await apiToken('engineer')
    const counted = await fetch(`${stack.sim.url}/api/auth-service/notification/user/unread-count`, {
      headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' },
    })
    const n = (await counted.json()).data.unreadCount
    assert.ok(n >= 2)
    await loginToHome(s.page, 'engineer')
    await toolLabelled(s.page, `通知（${n}条未读）`).waitFor()

    await s.page.goto(`${localOrigin}/#/notifications/center`)
    await s.page.getByRole('heading', { name: '消息中心' }).waitFor()
    const unreadRow = s.page.locator('.el-table__body-wrapper tr').filter({ hasText: '巡检任务已逾期' })
    await unreadRow.waitFor()
    const since = await stack.sim.lastSeq()
    await unreadRow.getByRole('button', { name: '标记已读' }).click()
    await s.page.getByText('已标记为已读').waitFor()
    await toolLabelled(s.page, `通知（${n - 1}条未读）`).waitFor()
    const posts = await stack.sim.requests({ path: '/api/auth-service/notification/*', method: 'POST', since })
    const reads = posts.filter((e) => /^\/api\/auth-service\/notification\/\d+\/read$/.test(e.path))
    assert.equal(reads.length, 1)
    assert.equal(reads[0].status, 200)
    const counts = await stack.sim.requests({ path: '/api/auth-service/notification/user/unread-count', since })
    assert.ok(counts.length >= 1)

    // The header panel lists what is still unread; choosing one marks it read.
    await toolLabelled(s.page, `通知（${n - 1}条未读）`).click()
    const item = s.page.locator('[data-test="notification-item"]').filter({ hasText: '新的巡检任务' })
    await item.waitFor()
    await item.click()
    await toolLabelled(s.page, n - 2 > 0 ? `通知（${n - 2}条未读）` : '通知').waitFor()
  })
})

test('mark-all with an invalid count is reported and the list is not reloaded', async (t) => {
  await stack.sim.control('reset', {})
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    await s.page.goto(`${localOrigin}/#/notifications/center`)
    await s.page.locator('.el-table__body-wrapper tr').filter({ hasText: '巡检任务已逾期' }).waitFor()
    await stack.sim.control('faults', {
      path: '/api/auth-service/notification/all/read', method: 'POST', status: 200,
      body: { code: 200, success: true, message: 'ok', data: -1 },
    })
    await s.page.getByRole('button', { name: '全部已读' }).click()
    const since = await stack.sim.lastSeq()
    await s.page.getByRole('dialog', { name: '确认操作' }).getByRole('button', { name: '确定' }).click()
    await s.page.getByText('标记结果数量无效，请刷新列表核对').waitFor()
    await new Promise((r) => setTimeout(r, 500))
    const lists = await stack.sim.requests({ path: '/api/auth-service/notification/user', since })
    assert.deepEqual(lists, [])
  })
})

test('saving with no channel chosen stores ["NONE"] and the form reloads with none chosen', async (t) => {
  await stack.sim.control('reset', {})
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    await s.page.goto(`${localOrigin}/#/notifications/settings`)
    const system = s.page.locator('[data-test="channel-SYSTEM"]')
    await system.waitFor()
    // WECHAT is not offered by this server.
    await s.page.getByText('未开通，不投递、不重试').waitFor()
    await system.click()
    await s.page.getByRole('button', { name: '保存设置' }).click()
    await s.page.getByText('通知设置已保存').waitFor()

    const { token, userCode } = await apiToken('engineer')
    const res = await fetch(`${stack.sim.url}/api/auth-service/notification/preferences/${userCode}`, {
      headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' },
    })
    assert.equal((await res.json()).data.enabledChannels, '["NONE"]')

    // After a reload the form shows no channel chosen.
    await s.page.reload()
    await system.waitFor()
    assert.equal(await system.locator('input').isChecked(), false)
  })
})
