// Registration, the organisation guide for a user without an organisation, and the way back in.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import {
  startStack, withDiagnostics, openLoginPage, submitLogin, hashPath, localOrigin, eventually,
} from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

async function fillField(form, label, value) {
  await form.locator('.el-form-item').filter({ has: form.page().locator(`label:text-is("${label}")`) }).locator('input').fill(value)
}

test('an invitation link shows its banner; an empty one disables the forms without asking the server', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await s.page.goto(`${localOrigin}/#/register?inviteCode=INV-JOIN-OPRJS`)
    await s.page.getByText('您已受邀加入「苏环运维科技有限公司」（邀请人：周建华），注册后自动加入').waitFor()
    const [validate] = await stack.sim.requests({ path: '/api/auth-service/invitations/INV-JOIN-OPRJS/validate', since })
    assert.equal(validate.status, 200)

    const before = await stack.sim.lastSeq()
    await s.page.goto(`${localOrigin}/#/register?inviteCode=`)
    await s.page.reload()
    await s.page.getByText('邀请链接无效，请使用包含一个有效邀请码的完整注册链接重新打开此页。').waitFor()
    assert.equal(await s.page.getByRole('button', { name: '注册', exact: true }).isDisabled(), true)
    const calls = await stack.sim.requests({ path: '/api/auth-service/invitations/*', since: before })
    assert.deepEqual(calls, [])
  })
})

test('a new user registers, logs in and lands on the organisation guide', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await s.page.goto(`${localOrigin}/#/register`)
    const form = s.page.locator('.el-tab-pane').filter({ hasText: '邮箱（可选）' })
    await fillField(form, '用户名', 'e2e.fresh')
    await fillField(form, '真实姓名', '测试用户')
    await fillField(form, '密码', 'secret12')
    await fillField(form, '确认密码', 'secret12')
    await fillField(form, '手机号', '13655550001')
    const since = await stack.sim.lastSeq()
    await form.getByRole('button', { name: '注册', exact: true }).click()
    await s.page.getByText('注册成功，请登录后选择加入组织或创建组织').waitFor()
    await s.page.waitForURL((url) => url.hash.startsWith('#/login'))
    const [register] = await stack.sim.requests({ path: '/api/auth-service/register', since })
    assert.equal(register.status, 200)
    assert.equal(register.headers.authorization, 'absent')

    await submitLogin(s.page, 'e2e.fresh', 'secret12')
    await s.page.waitForURL((url) => url.hash === '#/org-guide')
    await s.page.getByText('先选择适合你的开始方式').waitFor()
  })
})

test('the newcomer applies to join, is approved, logs in again and reaches the home page', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await openLoginPage(s.page)
    await submitLogin(s.page, 'newcomer')
    await s.page.waitForURL((url) => url.hash === '#/org-guide')
    // The server says the guide is pending, so it opens by itself.
    await s.page.getByText('先选择适合你的开始方式').waitFor()
    await s.page.getByRole('button', { name: '加入现有组织' }).click()

    await s.page.getByPlaceholder('输入组织名称或统一信用代码').fill('苏环')
    await s.page.getByPlaceholder('输入组织名称或统一信用代码').press('Enter')
    await s.page.getByText('91320100MA1X8K2Q3R').waitFor()
    await s.page.getByRole('button', { name: '申请加入' }).click()
    const dialog = s.page.getByRole('dialog', { name: '加入组织申请' })
    await dialog.getByText('确认申请加入「苏环运维科技有限公司」？审批通过后需重新登录。').waitFor()
    await dialog.getByPlaceholder('申请备注（可选）').fill('现场工程师')
    const since = await stack.sim.lastSeq()
    await dialog.getByRole('button', { name: '提交' }).click()
    await s.page.getByText('申请已提交，等待组织管理员审批。审批通过后请重新登录').waitFor()
    const [apply] = await stack.sim.requests({ path: '/api/auth-service/org-join/apply', since })
    assert.equal(apply.status, 200)
    assert.match(apply.query, /orgCode=OPR-JS-001/)
    assert.match(apply.query, /remarks=%E7%8E%B0/)
    await s.page.locator('[data-test="application"]').getByText('待审批').waitFor()
    await s.page.getByRole('button', { name: '已申请' }).waitFor()
    assert.equal(await s.page.getByRole('button', { name: '已申请' }).isDisabled(), true)

    const apps = await fetchApplications()
    await stack.sim.control(`join-applications/${apps[0].id}/decide`, { approve: true, remarks: '欢迎加入' })

    await s.page.getByRole('button', { name: '刷新审批状态' }).click()
    await s.page.locator('[data-test="application"]').getByText('已通过').waitFor()
    await s.page.getByText('审批意见：欢迎加入').waitFor()
    await s.page.getByRole('button', { name: '审批已通过，重新登录继续' }).click()
    await s.page.waitForURL((url) => url.hash.startsWith('#/login'))

    await submitLogin(s.page, 'newcomer')
    await s.page.waitForURL((url) => url.hash === '#/dashboard/console')
    await eventually(() => hashPath(s.page) === '/dashboard/console', { message: 'home stays open' })
  })
})

// The newcomer's applications as the server holds them (read with a token of its own).
async function fetchApplications() {
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' },
    body: JSON.stringify({ username: 'newcomer', password: 'Corvane@2024', clientType: 'BUSINESS' }),
  })
  const token = (await login.json()).data.accessToken
  const res = await fetch(`${stack.sim.url}/api/auth-service/org-join/my-applications`, {
    headers: { authorization: `Bearer ${token}`, 'x-app-client': 'BUSINESS' },
  })
  return (await res.json()).data
}
