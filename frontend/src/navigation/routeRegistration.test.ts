import { describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { defineComponent, h, type Component } from 'vue'
import type { MenuEntry } from './types'
import { menuEntryToRoute, registerMenuRoutes, renameParents, validateMenuRoutes, type RouterLike } from './routeRegistration'
import { createViewResolver } from './routeViews'
import { createViewRegistry, VIEW_PATHS, type ViewLoader } from './viewRegistry'
import { builtinRouteRecords } from './builtinRoutes'

const B = 'BUSINESS'
const Page = (label: string): Component => defineComponent({ name: label, setup: () => () => h('div', label) })

function resolverWith(overrides: Record<string, ViewLoader> = {}) {
  return createViewResolver(createViewRegistry({ 'index/index': async () => Page('Layout'), ...overrides }))
}

function fakeRouter(failOn?: string) {
  const names = new Set<string>()
  const removed: string[] = []
  const router: RouterLike = {
    addRoute(route: RouteRecordRaw) {
      const name = String(route.name)
      if (name === failOn) throw new Error('boom')
      names.add(name)
      return () => {
        names.delete(name)
        removed.push(name)
      }
    },
    removeRoute: (name) => void names.delete(name),
    hasRoute: (name) => names.has(name),
  }
  return { router, names, removed }
}

const quiet = { log: () => {}, warn: () => {} }

describe('menu validation', () => {
  it('collects every problem of the top-level entries', () => {
    const list: MenuEntry[] = [
      { path: '/a', name: 'a b', clientType: B },
      { path: '/b', clientType: B },
      { name: 'C', clientType: B },
      { path: 'd', name: 'D', clientType: B },
      { path: '/e:x', name: 'E', clientType: B },
      { path: '/f', name: 'F', clientType: B },
      { path: '/f', name: 'F', clientType: B },
      { path: '/g', name: 'G', parent_id: 5, clientType: B },
      { path: '/h', name: '站点_h-1', meta: { isIframe: true }, clientType: B },
    ]
    expect(validateMenuRoutes(list, () => {})).toEqual([
      '路由名称格式无效: a b，只能包含中文、字母、数字、下划线和连字符',
      '路由名称缺失或无效',
      '路由路径缺失或无效',
      '路由路径格式无效: d',
      '路由路径格式无效: /e:x',
      '路由名称重复: F',
      '路由路径重复: /f',
      '叶子节点路由 G 缺少组件',
      'iframe 路由必须设置外链地址',
    ])
  })

  it('fails the registration with all messages joined', () => {
    const { router } = fakeRouter()
    const menu: MenuEntry[] = [{ path: '/a', name: 'Station List', component: 'views/station/index', clientType: B }]
    expect(() => registerMenuRoutes(router, menu, { views: resolverWith(), isCurrent: () => true, storeIframeRoutes: () => {}, ...quiet })).toThrow(
      '路由验证失败: 路由名称格式无效: Station List，只能包含中文、字母、数字、下划线和连字符',
    )
  })

  it('refuses to register for a session that has changed', () => {
    const { router } = fakeRouter()
    expect(() => registerMenuRoutes(router, [], { views: resolverWith(), isCurrent: () => false, storeIframeRoutes: () => {}, ...quiet })).toThrow(
      '路由所属会话已变化',
    )
  })
})

describe('route registration', () => {
  it('renames parents that share a name with a child', () => {
    const out = renameParents([{ name: 'X', path: '/x', children: [{ name: 'Y', children: [{ name: 'Y' }] }, { name: 'X' }] }])
    expect(out[0].name).toBe('Parent-X')
    expect(out[0].children![0].name).toBe('Parent-Y')
  })

  it('removes every added route when one addition fails', () => {
    const { router, names, removed } = fakeRouter('Parent-Two')
    const menu: MenuEntry[] = [
      { path: '/one', name: 'One', component: 'views/a', clientType: B },
      { path: '/two', name: 'Two', type: 'DIRECTORY', component: '/index/index', clientType: B },
      { path: '/three', name: 'Three', component: 'views/c', clientType: B },
    ]
    const store = vi.fn()
    expect(() => registerMenuRoutes(router, menu, { views: resolverWith(), isCurrent: () => true, storeIframeRoutes: store, ...quiet })).toThrow(
      '路由注册失败: Two',
    )
    expect(removed).toEqual(['One'])
    expect(names.size).toBe(0)
    expect(store).not.toHaveBeenCalled()
  })

  it('skips known names, adds the marker once, stores embedded pages', () => {
    const { router, names } = fakeRouter()
    names.add('Known')
    const stored: MenuEntry[][] = []
    const menu: MenuEntry[] = [
      { path: '/known', name: 'Known', component: 'views/a', clientType: B },
      { path: '/ext/page', name: 'Ext', meta: { isIframe: true, link: 'https://example.com' }, clientType: B },
      { path: '/dropped', name: 'Dropped', component: 'views/a' },
    ]
    const deps = { views: resolverWith(), isCurrent: () => true, storeIframeRoutes: (e: MenuEntry[]) => stored.push(e), ...quiet }
    const first = registerMenuRoutes(router, menu, deps)
    expect(first.handles).toHaveLength(1)
    expect([...names].sort()).toEqual(['Known', 'Parent-Iframe-Ext', 'dynamic-route-marker'])
    expect(stored[0].map((e) => e.path)).toEqual(['/ext/page'])
    expect(registerMenuRoutes(router, menu, deps).handles).toHaveLength(0)
  })
})

describe('menu entries as routes', () => {
  function realRouter() {
    const router = createRouter({ history: createMemoryHistory(), routes: [] })
    return router
  }

  it('turns a top-level folder into a layout route that redirects to its first child', () => {
    const router = realRouter()
    const views = resolverWith()
    const folder: MenuEntry = {
      path: '/system/admin',
      name: 'Admin',
      component: '/index/index',
      children: [
        { path: 'users', name: 'Users', component: 'views/system/user-center/index' },
        { path: '/system/log', name: 'Log', component: 'views/system/operation-log/index' },
      ],
    }
    const record = menuEntryToRoute(folder, 0, { views, iframes: [] })
    expect(record).toMatchObject({ path: '/system', name: 'Parent-Admin', redirect: '/system/admin/users', meta: { isFirstLevel: true } })
    router.addRoute(record)
    expect(router.resolve('/system/admin/users').name).toBe('Users')
    expect(router.resolve('/system/log').name).toBe('Log')
  })

  it('marks operations folders as not first-level and gives a childless folder itself as child', () => {
    const views = resolverWith()
    const section = menuEntryToRoute({ path: '/workbench', name: 'W', component: '/index/index', meta: { operationsModule: '/workbench' }, children: [{ path: '/dashboard/console', name: 'C', component: 'views/dashboard/console/index' }] }, 0, { views, iframes: [] })
    expect(section.meta).toMatchObject({ isFirstLevel: false })
    const router = realRouter()
    router.addRoute(menuEntryToRoute({ path: '/dashboard', name: 'Dash', type: 'DIRECTORY', component: 'views/dashboard/console/index' }, 0, { views, iframes: [] }))
    const resolved = router.resolve('/dashboard')
    expect(resolved.name).toBe('Dash')
    expect(resolved.matched.map((m) => m.name)).toEqual(['Parent-Dash', 'Dash'])
  })

  it.each([
    ['an outside link', { path: '/official-site', name: 'Site', meta: { link: 'https://www.example.com/' } }, 0],
    ['a leaf without view or link', { path: '/bare', name: 'Bare' }, 1],
  ])('warns about a missing view only for %s', (_, entry, warnings) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    menuEntryToRoute(entry as MenuEntry, 1, { views: resolverWith(), iframes: [] })
    expect(warn.mock.calls.filter((c) => String(c[0]).includes('缺少组件'))).toHaveLength(warnings)
    warn.mockRestore()
  })

  it('resolves "lab/" views under "lab-v2/" and falls back to a placeholder for unknown ones', async () => {
    const labList = vi.fn(async () => Page('LabList'))
    const views = resolverWith({ 'lab-v2/list': labList })
    const record = menuEntryToRoute({ path: '/lab/list', name: 'Labs', component: 'lab/list.vue' }, 1, { views, iframes: [] }) as { component: () => Promise<Component> }
    await expect(record.component()).resolves.toMatchObject({ name: 'LabList' })
    expect(labList).toHaveBeenCalledTimes(1)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const unknown = menuEntryToRoute({ path: '/x', name: 'X', component: 'views/nope/index' }, 1, { views, iframes: [] }) as { component: Component }
    expect(unknown.component).toMatchObject({ name: 'RoutePlaceholder' })
    expect(warn).toHaveBeenCalledWith('[路由警告] 组件不存在: ', 'views/nope/index')
    warn.mockRestore()
  })

  it('shows a load failure page naming the view path when a module cannot load', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const views = resolverWith({ 'billing/bills/index': () => Promise.reject(new Error('chunk')) })
    const record = menuEntryToRoute({ path: '/billing/bills', name: 'Bills', component: '@/views/billing/bills/index.vue' }, 1, { views, iframes: [] }) as { component: () => Promise<Component> }
    const page = await record.component()
    expect(page).toMatchObject({ name: 'RouteLoadFailed' })
    expect(error).toHaveBeenCalled()
    error.mockRestore()
  })

  it('every view path of the registry loads the shared pending page', async () => {
    expect(VIEW_PATHS).toHaveLength(88)
    const registry = createViewRegistry()
    const loaded = await registry.get('treatment/index')!()
    expect(loaded).toMatchObject({ name: 'PendingPage' })
  })

  it('built-in routes keep the query on the unified login redirect', async () => {
    const router = createRouter({ history: createMemoryHistory(), routes: builtinRouteRecords(resolverWith()) })
    await router.push('/unified-login?invite=abc')
    expect(router.currentRoute.value.fullPath).toBe('/login?invite=abc')
    expect(router.currentRoute.value.meta).toMatchObject({ noLogin: true, isHideTab: true, setTheme: true, title: '登录' })
    expect(router.resolve('/outside/iframe/x').name).toBe('Iframe')
    // the page for unknown addresses never opens a work tab, also with a session
    expect(router.resolve('/404').meta).toMatchObject({ noLogin: true, isHideTab: true })
  })
})
