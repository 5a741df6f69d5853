import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createRouter, createMemoryHistory } from 'vue-router'
import { defineComponent } from 'vue'
import ElementPlus from 'element-plus'

const http = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn() }))
vi.mock('@/http', () => ({ http }))

import RegisterPage from './Register.vue'

const Blank = defineComponent({ template: '<div />' })

async function open(path: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/register', component: RegisterPage },
      { path: '/login', component: Blank },
    ],
  })
  await router.push(path)
  await router.isReady()
  const w = mount({ template: '<router-view />' }, { global: { plugins: [router, ElementPlus] }, attachTo: document.body })
  mounted.push(w)
  await flushPromises()
  return { w, router }
}

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.clearAllMocks()
})

const submitButtons = (w: VueWrapper) => w.findAll('button[type="submit"]')

async function fillPersonal(w: VueWrapper) {
  const inputs = w.findAll('.el-tab-pane')[0].findAll('input')
  const values = ['zhang.san', '张三', 'secret1', 'secret1', '13912345678', '']
  for (const [i, v] of values.entries()) await inputs[i].setValue(v)
}

describe('registration page', () => {
  it('disables both forms for an empty invitation without asking the server', async () => {
    const { w } = await open('/register?inviteCode=')
    expect(w.text()).toContain('邀请链接无效，请使用包含一个有效邀请码的完整注册链接重新打开此页。')
    expect(http.get).not.toHaveBeenCalled()
    expect(submitButtons(w).every((b) => b.attributes('disabled') !== undefined)).toBe(true)
  })

  it('validates an invitation once and shows its banner', async () => {
    http.get.mockResolvedValue({ code: 200, data: { valid: true, inviteType: 'JOIN', inviterName: '周建华', targetOrgName: '苏环' } })
    const { w } = await open('/register?inviteCode=INV-1')
    expect(http.get).toHaveBeenCalledTimes(1)
    expect(http.get.mock.calls[0][0].url).toBe('auth-service/invitations/INV-1/validate')
    expect(http.get.mock.calls[0][0].showErrorMessage).toBe(false)
    expect(w.text()).toContain('您已受邀加入「苏环」（邀请人：周建华），注册后自动加入')
  })

  it('reads an enterprise invitation outcome only once the validation answer has arrived', async () => {
    let validated!: (v: unknown) => void
    http.get.mockImplementation(() => new Promise((resolve) => (validated = resolve)))
    http.post.mockResolvedValue({ code: 200 })
    const { w, router } = await open('/register?inviteCode=INV-ENT')
    await fillPersonal(w)
    await w.findAll('form')[0].trigger('submit')
    await flushPromises()
    expect(http.post.mock.calls[0][0].url).toBe('auth-service/invitations/register')
    expect(router.currentRoute.value.path).toBe('/register')
    validated({ code: 200, data: { valid: true, inviteType: 'ENTERPRISE', inviterName: '周建华' } })
    await flushPromises()
    expect(localStorage.getItem('corvane.BUSINESS:pending_invite_code')).toBe('INV-ENT')
    expect(document.body.textContent).toContain('注册成功，请登录后创建企业完成受邀入驻')
    expect(router.currentRoute.value.path).toBe('/login')
  })

  it('keeps the forms disabled and drops the answer when the address changes during a registration', async () => {
    let answer!: (v: unknown) => void
    http.post.mockImplementation(() => new Promise((resolve) => (answer = resolve)))
    const { w, router } = await open('/register')
    await fillPersonal(w)
    await w.findAll('form')[0].trigger('submit')
    await flushPromises()
    expect(http.post).toHaveBeenCalledTimes(1)
    expect(http.post.mock.calls[0][0].url).toBe('auth-service/register')
    expect(w.text()).toContain('正在校验或提交，请勿重复操作。')

    await router.push('/register?inviteCode=OTHER')
    await flushPromises()
    expect(w.text()).toContain('注册链接已变化，请重新载入后再填写。')
    answer({ code: 200 })
    await flushPromises()
    expect(router.currentRoute.value.path).toBe('/register')
    expect(submitButtons(w).every((b) => b.attributes('disabled') !== undefined)).toBe(true)
  })
})
