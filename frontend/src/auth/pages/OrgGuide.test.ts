import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createRouter, createMemoryHistory } from 'vue-router'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import ElementPlus from 'element-plus'

const http = vi.hoisted(() => ({ get: vi.fn(), post: vi.fn() }))
vi.mock('@/http', () => ({ http }))

import { useUserStore } from '@/session/userStore'
import { realmLocalStorage } from '@/shell/realmStorage'
import OrgGuide from './OrgGuide.vue'

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

let pinia: Pinia
const mounted: VueWrapper[] = []
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  useUserStore().info = { userCode: 'U9', platformCode: 'JS01' }
  localStorage.clear()
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.clearAllMocks()
})

async function open(answers: Record<string, () => unknown>) {
  http.get.mockImplementation(({ url }: { url: string }) => {
    const key = Object.keys(answers).find((k) => url.endsWith(k))
    return key ? answers[key]() : Promise.reject(new Error('unexpected ' + url))
  })
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/org-guide', component: OrgGuide }] })
  await router.push('/org-guide')
  await router.isReady()
  const w = mount({ template: '<router-view />' }, { global: { plugins: [router, pinia, ElementPlus] }, attachTo: document.body })
  mounted.push(w)
  await flushPromises()
  return w
}

const base = {
  'my-applications': () => Promise.resolve({ code: 200, data: [] }),
  '/profile/onboarding': () => Promise.resolve({ code: 200, data: { pending: true } }),
}

describe('organisation guide page', () => {
  it('opens when onboarding is pending, and stays closed once dismissed for this account', async () => {
    const w = await open(base)
    expect(w.text()).toContain('先选择适合你的开始方式')
    http.post.mockResolvedValue({ code: 200 })
    await w.find('[data-test="dismiss-guide"]').trigger('click')
    expect(w.text()).toContain('您当前还没有组织。')
    expect(realmLocalStorage.getItem('business-guide:account:["BUSINESS","U9"]')).toBe('seen')

    const again = await open(base)
    expect(again.text()).toContain('您当前还没有组织。')
    expect(http.get.mock.calls.filter(([o]) => o.url.endsWith('/profile/onboarding'))).toHaveLength(1)
    expect(http.post.mock.calls.filter(([o]) => o.url.endsWith('/onboarding/dismiss'))).toHaveLength(2)
  })

  it('shows only the results of the later of two quick searches', async () => {
    const first = deferred<unknown>()
    const second = deferred<unknown>()
    const searches = [first, second]
    const w = await open({ ...base, '/org-join/search': () => searches.shift()!.promise })
    await w.find('[data-test="choose-join"]').trigger('click')
    const marked = w.find('[data-test="org-search"]')
    const input = marked.element.tagName === 'INPUT' ? marked : marked.find('input')
    await input.setValue('甲')
    await input.trigger('keyup', { key: 'Enter' })
    await input.setValue('乙')
    await input.trigger('keyup', { key: 'Enter' })
    second.resolve({ code: 200, data: [{ orgCode: 'B', orgName: '乙公司', creditCode: 'C2' }] })
    await flushPromises()
    first.resolve({ code: 200, data: [{ orgCode: 'A', orgName: '甲公司', creditCode: 'C1' }] })
    await flushPromises()
    expect(w.text()).toContain('乙公司')
    expect(w.text()).not.toContain('甲公司')
  })

  it('creates the organisation with the credit code in upper case and the pending invitation', async () => {
    realmLocalStorage.setItem('pending_invite_code', 'INV-ENT')
    http.post.mockResolvedValue({ code: 200, data: { orgCode: 'NEW' } })
    const w = await open(base)
    await w.find('[data-test="choose-create"]').trigger('click')
    const inputs = w.findAll('form input[type="text"], form input:not([type])')
    await inputs[0].setValue('新运维公司')
    await inputs[1].setValue('91320100ma1x8k2q3a')
    await w.find('form').trigger('submit')
    await flushPromises()
    const call = http.post.mock.calls.find(([o]) => o.url === 'auth-service/my-org/create')
    expect(call?.[0].params).toEqual({ orgName: '新运维公司', orgType: 'OPERATOR', creditCode: '91320100MA1X8K2Q3A', platformCode: 'JS01', inviteCode: 'INV-ENT' })
    expect(call?.[0].data).toBeUndefined()
    expect(w.text()).toContain('组织创建成功')
    expect(realmLocalStorage.getItem('pending_invite_code')).toBeNull()
  })

  it('sends one creation for two quick submits', async () => {
    http.post.mockResolvedValue({ code: 200, data: { orgCode: 'NEW' } })
    const w = await open(base)
    await w.find('[data-test="choose-create"]').trigger('click')
    const inputs = w.findAll('form input[type="text"], form input:not([type])')
    await inputs[0].setValue('新运维公司')
    await inputs[1].setValue('91320100ma1x8k2q3a')
    const form = w.find('form')
    void form.trigger('submit')
    void form.trigger('submit')
    await flushPromises()
    expect(http.post.mock.calls.filter(([o]) => o.url === 'auth-service/my-org/create')).toHaveLength(1)
  })
})
