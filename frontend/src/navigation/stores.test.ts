import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createPersistedState } from 'pinia-plugin-persistedstate'
import { createApp, nextTick } from 'vue'
import { useMenuStore } from './menuStore'
import { setWorktabNavigator, useWorktabStore } from './worktabStore'
import { HOME_PAGE_PATH } from './constants'
import type { MenuEntry } from './types'

const menu: MenuEntry[] = [
  {
    path: '/finance',
    name: 'F',
    component: '/index/index',
    children: [
      { path: '/billing/bills', name: 'Bills', component: 'views/billing/bills/index', meta: { title: '账单' } },
      { path: '/billing/payments', name: 'Payments', component: 'views/billing/payments/index', meta: { title: '支付' } },
    ],
  },
]

describe('menu and work tab stores', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('derives workspaces and the navigation menu from the menu list', () => {
    const store = useMenuStore()
    store.setHomePath('/x')
    store.setMenuList(menu)
    expect(store.getHomePath()).toBe(HOME_PAGE_PATH)
    expect(store.workspaces.map((w) => w.id)).toEqual(['business-billing'])
    expect(store.navigationMenuList[0].children!.map((e) => e.meta!.title)).toEqual(['账单与支付'])
    expect(store.getNavigationPath('/billing/payments')).toBe('/billing/bills')
    expect(store.initHomePath()).toBe('/billing/bills')
    expect(store.getHomePath()).toBe('/billing/bills')
  })

  it('calls every route removal handle once', () => {
    const store = useMenuStore()
    const a = vi.fn()
    const b = vi.fn(() => {
      throw new Error('gone')
    })
    store.addRemoveRouteFns([a, b])
    store.removeAllDynamicRoutes()
    store.removeAllDynamicRoutes()
    expect(a).toHaveBeenCalledTimes(1)
    expect(b).toHaveBeenCalledTimes(1)
  })

  it('opens workspace tabs through the menu store and navigates when a tab closes', async () => {
    useMenuStore().setMenuList(menu)
    const go = vi.fn()
    setWorktabNavigator(go)
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const tabs = useWorktabStore()
    tabs.openTab({ title: '账单', path: '/billing/bills', name: 'Bills' })
    tabs.openTab({ title: '首页', path: HOME_PAGE_PATH, name: 'Home' })
    tabs.openTab({ title: '支付', path: '/billing/payments', name: 'Payments' })
    expect(tabs.opened.map((t) => [t.path, t.title])).toEqual([
      ['/billing/payments', '账单与支付'],
      [HOME_PAGE_PATH, '首页'],
    ])
    tabs.removeTab('/billing/payments')
    await Promise.resolve()
    expect(go).toHaveBeenCalledWith({ path: HOME_PAGE_PATH })
    tabs.removeTab('/nope')
    expect(warn).toHaveBeenCalledWith('尝试关闭不存在的标签页: /nope')
    tabs.clearAll()
    expect(tabs.getStateSnapshot()).toEqual({ current: null, opened: [], keepAliveExclude: [] })
    warn.mockRestore()
    setWorktabNavigator(null)
  })

  it('persists the work tabs under "worktab"', async () => {
    const saved = new Map<string, string>()
    const pinia = createPinia()
    pinia.use(
      createPersistedState({
        key: (name) => 'sys-v0.2.118-' + name,
        storage: { getItem: (k) => saved.get(k) ?? null, setItem: (k, v) => void saved.set(k, v) },
      }),
    )
    createApp({}).use(pinia)
    setActivePinia(pinia)
    useWorktabStore().openTab({ title: 'A', path: '/a' })
    await nextTick()
    expect(JSON.parse(saved.get('sys-v0.2.118-worktab') ?? '{}')).toMatchObject({ opened: [{ path: '/a' }], current: { path: '/a' } })
  })
})
