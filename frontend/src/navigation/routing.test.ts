import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type Router } from 'vue-router'
import { createPinia, setActivePinia } from 'pinia'
import { RoutingController, type KeyValueStorage, type RoutingDeps } from './routing'
import { builtinRouteRecords } from './builtinRoutes'
import { createViewResolver } from './routeViews'
import { createViewRegistry } from './viewRegistry'
import { useMenuStore } from './menuStore'
import { shapeMenu } from './menuShape'
import type { MenuEntry } from './types'

const RAW_MENU: MenuEntry[] = [
  { id: 1, path: '/dashboard/console', name: 'Console', component: 'views/dashboard/console/index', clientType: 'BUSINESS', meta: { title: '控制台' } },
  { id: 2, path: '/ledger/inspection', name: 'Inspection', component: 'views/ledger/inspection', clientType: 'BUSINESS', meta: { title: '巡检' } },
  { id: 3, path: '/station', name: 'Stations', component: 'views/station/index', clientType: 'BUSINESS', meta: { title: '站点' } },
]

function memoryStorage(): KeyValueStorage & { data: Map<string, string> } {
  const data = new Map<string, string>()
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => void data.set(k, v),
    removeItem: (k) => void data.delete(k),
  }
}

interface Harness {
  router: Router
  controller: RoutingController
  storage: ReturnType<typeof memoryStorage>
  session: { token: string; version: number; isLogin: boolean; profile: Record<string, unknown> | undefined }
  getProfile: ReturnType<typeof vi.fn>
  loadMenus: ReturnType<typeof vi.fn>
  dialog: ReturnType<typeof vi.fn>
  openRouteTab: ReturnType<typeof vi.fn>
}

function setup(options: { profile?: Record<string, unknown>; menu?: MenuEntry[]; token?: string } = {}): Harness {
  setActivePinia(createPinia())
  const views = createViewResolver(createViewRegistry())
  const router = createRouter({ history: createMemoryHistory(), routes: builtinRouteRecords(views) })
  const storage = memoryStorage()
  const session = {
    token: options.token ?? 'tok',
    version: 1,
    isLogin: false,
    profile: undefined as Record<string, unknown> | undefined,
  }
  const profile = options.profile ?? { userId: 7, userCode: 'u1', orgCode: 'ORG1', roles: ['ROLE_OPERATOR'] }
  const getProfile = vi.fn(async () => {
    session.profile = profile
    return profile
  })
  const loadMenus = vi.fn(async () => shapeMenu(options.menu ?? RAW_MENU, { canManageCustomers: false }))
  // The dialog waits for the user; a test never clicks it.
  const dialog = vi.fn(() => new Promise<void>(() => {}))
  const openRouteTab = vi.fn()
  const menu = useMenuStore()
  const deps: RoutingDeps = {
    router,
    storage,
    session: {
      token: () => session.token,
      realmCheck: () => undefined,
      isLogin: () => session.isLogin,
      setLogin: (v) => (session.isLogin = v),
      clearProfile: () => (session.profile = undefined),
      clearLocalSession: () => {
        session.token = ''
        session.version += 1
        controller.reset()
      },
      version: () => session.version,
      profile: () => session.profile,
    },
    menu,
    views,
    ui: {
      showLoading: () => {},
      hideLoading: () => {},
      isLoadingShown: () => false,
      nextTick: async () => {},
      startProgress: () => {},
      finishProgress: () => {},
      applyTheme: () => {},
      scrollMainToTop: () => {},
      errorDialog: dialog,
    },
    getProfile,
    loadMenus,
    clearCaches: () => {},
    validateWorktabs: () => {},
    progressEnabled: () => false,
    openRouteTab,
    setPageTitle: () => {},
    isAuthFailure: (e) => (e as { kind?: string })?.kind === 'auth',
    isCancelled: (e) => (e as { kind?: string })?.kind === 'cancelled',
    log: { log: () => {}, warn: () => {}, error: () => {} },
  }
  const controller = new RoutingController(deps)
  router.beforeEach((to) => controller.beforeEach(to))
  return { router, controller, storage, session, getProfile, loadMenus, dialog, openRouteTab }
}

describe('routing controller', () => {
  beforeEach(() => vi.restoreAllMocks())

  it('registers again after a reload and opens the page that was asked for', async () => {
    const t = setup()
    t.storage.setItem('routeRegistered', 'true')
    await t.router.push('/ledger/inspection')
    expect(t.router.currentRoute.value.path).toBe('/ledger/inspection')
    expect(t.router.currentRoute.value.name).toBe('Inspection')
    expect(t.getProfile).toHaveBeenCalledTimes(1)
    expect(t.storage.getItem('routeRegistered')).toBe('true')
    expect(t.storage.getItem('justRegisteredRoute')).toBeNull()
    expect(t.openRouteTab).toHaveBeenCalledTimes(1)
    expect(useMenuStore().getHomePath()).toBe('/dashboard/console')
    expect(t.session.isLogin).toBe(true)
  })

  it('sends a logged-out visitor to login with the return path', async () => {
    const t = setup({ token: '' })
    await t.router.push('/station')
    expect(t.router.currentRoute.value.fullPath).toBe('/login?redirect=/station')
    expect(t.getProfile).not.toHaveBeenCalled()
  })

  it('takes a user without organisation to the guide, but never a super administrator', async () => {
    const t = setup({ profile: { userId: 1, userCode: 'u', orgCode: '', roles: ['ROLE_OPERATOR'] } })
    await t.router.push('/ledger/inspection')
    expect(t.router.currentRoute.value.path).toBe('/org-guide')

    const admin = setup({ profile: { userId: 2, userCode: 'a', orgCode: '', roles: ['ROLE_SUPER_ADMIN'] } })
    await admin.router.push('/org-guide')
    expect(admin.router.currentRoute.value.path).toBe('/dashboard/console')
  })

  it('sends an unknown path to 404 after registering', async () => {
    const t = setup()
    await t.router.push('/nowhere')
    expect(t.router.currentRoute.value.path).toBe('/dashboard/console')
    await t.router.push('/still-nowhere')
    expect(t.router.currentRoute.value.path).toBe('/404')
  })

  it('runs one registration for two navigations at once', async () => {
    const t = setup()
    const pushed = t.router.push('/ledger/inspection')
    const direct = t.controller.beforeEach(t.router.resolve('/station') as never)
    const [, again] = await Promise.all([pushed, direct])
    expect(again).toEqual({ path: '/station', query: {}, hash: '', replace: true })
    expect(t.getProfile).toHaveBeenCalledTimes(1)
    expect(t.loadMenus).toHaveBeenCalledTimes(1)
    expect(t.router.currentRoute.value.path).toBe('/ledger/inspection')
  })

  it('shows the validation failure in the error dialog and cancels the navigation', async () => {
    const t = setup({ menu: [{ id: 9, path: '/misc', name: 'Bad Name', component: 'views/x', clientType: 'BUSINESS' }] })
    await t.router.push('/misc')
    expect(t.router.currentRoute.value.path).toBe('/')
    expect(t.dialog).toHaveBeenCalledWith(
      '错误提示',
      '路由验证失败: 路由名称格式无效: Bad Name，只能包含中文、字母、数字、下划线和连字符',
      '返回首页',
    )
  })

  it('drops a registration overtaken by a session change', async () => {
    const t = setup()
    let release: () => void = () => {}
    t.getProfile.mockImplementationOnce(
      () => new Promise((resolve) => (release = () => resolve({ userId: 1, userCode: 'u', orgCode: 'O' }))),
    )
    const navigation = t.router.push('/ledger/inspection')
    await vi.waitFor(() => expect(t.getProfile).toHaveBeenCalled())
    t.session.version += 1
    t.controller.reset()
    release()
    await navigation
    expect(t.loadMenus).not.toHaveBeenCalled()
    expect(t.router.currentRoute.value.path).toBe('/')
    expect(t.controller.isRegistered()).toBe(false)
  })

  it('ends an expired session on an authentication failure during registration', async () => {
    const t = setup()
    t.getProfile.mockRejectedValueOnce(Object.assign(new Error('401'), { kind: 'auth' }))
    await t.router.push('/ledger/inspection')
    expect(t.router.currentRoute.value.fullPath).toBe('/login?session=expired')
    expect(t.dialog).not.toHaveBeenCalled()
  })

  it('reset removes the registered routes', async () => {
    const t = setup()
    await t.router.push('/ledger/inspection')
    expect(t.router.hasRoute('Inspection')).toBe(true)
    t.controller.reset()
    expect(t.router.hasRoute('Inspection')).toBe(false)
    expect(t.storage.getItem('routeRegistered')).toBeNull()
  })
})
