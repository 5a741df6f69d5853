import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createRouter, createMemoryHistory } from 'vue-router'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import ElementPlus from 'element-plus'

const http = vi.hoisted(() => ({ get: vi.fn(), put: vi.fn(), post: vi.fn() }))
vi.mock('@/http', () => ({ http }))
vi.mock('@/desktop', () => ({ currentServerStamp: () => 'http://sim.test' }))

import { useUserStore } from '@/session/userStore'
import { businessToken } from '@/testing/tokens'
import NotificationSettings from './NotificationSettings.vue'

const prefs = {
  userCode: 'U1', enabled: true, taskEnabled: true, approvalEnabled: true, contractEnabled: true, stationEnabled: true,
  alarmEnabled: true, systemEnabled: true, enabledChannels: '["SYSTEM"]', emailQuietEnabled: false, emailQuietStartHour: null, emailQuietEndHour: null,
}

let pinia: Pinia
const mounted: VueWrapper[] = []
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  const user = useUserStore()
  user.accessToken = businessToken()
  user.info = { userCode: 'U1' }
})
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.clearAllMocks()
})

async function open() {
  const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/notifications/settings', component: NotificationSettings }] })
  await router.push('/notifications/settings')
  await router.isReady()
  const w = mount({ template: '<router-view />' }, { global: { plugins: [router, pinia, ElementPlus] }, attachTo: document.body })
  mounted.push(w)
  await flushPromises()
  return w
}

function answerLoad(data: unknown = prefs, channels: unknown = ['SYSTEM', 'EMAIL']) {
  http.get.mockImplementation(({ url }: { url: string }) =>
    Promise.resolve(url.endsWith('/channels') ? { code: 200, data: channels } : { code: 200, data }),
  )
}

describe('notification settings page', () => {
  it('refuses preferences of another user and stays unloaded', async () => {
    answerLoad({ ...prefs, userCode: 'U2' })
    const w = await open()
    expect(w.text()).toContain('通知偏好所属用户不一致，请重新加载')
    expect(w.find('[data-test="save-settings"]').exists()).toBe(false)
  })

  it('sends ["NONE"] when every channel is unchecked', async () => {
    answerLoad()
    http.put.mockResolvedValue({ code: 200, success: true, data: { ...prefs, enabledChannels: '["NONE"]' } })
    const w = await open()
    await w.find('[data-test="channel-SYSTEM"] input').setValue(false)
    await w.find('[data-test="save-settings"]').trigger('click')
    await flushPromises()
    expect(http.put).toHaveBeenCalledTimes(1)
    expect(http.put.mock.calls[0][0].url).toBe('auth-service/notification/preferences/U1')
    expect(http.put.mock.calls[0][0].data.enabledChannels).toBe('["NONE"]')
    expect(w.text()).not.toContain('设置结果未确认')
  })

  it('locks the form when a sent save fails or its receipt cannot be checked', async () => {
    answerLoad()
    http.put.mockRejectedValue(Object.assign(new Error('网络连接失败，请检查网络后重试'), { kind: 'network' }))
    const w = await open()
    await w.find('[data-test="save-settings"]').trigger('click')
    await flushPromises()
    expect(w.text()).toContain('设置结果未确认，请重新加载后核对')
    expect(w.find('[data-test="save-settings"]').attributes('disabled')).toBeDefined()

    const again = await open()
    http.put.mockResolvedValue({ code: 200, success: false, data: prefs })
    await again.find('[data-test="save-settings"]').trigger('click')
    await flushPromises()
    expect(again.text()).toContain('设置结果未确认，请重新加载后核对')
  })
})
