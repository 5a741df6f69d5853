import type { RouteRecordRaw } from 'vue-router'
import type { ViewResolver } from './routeViews'

// Routes that exist before the menu is registered.

export interface BuiltinRoute {
  path: string
  name: string
  title: string
  /** Reachable without a session. */
  public?: boolean
  /** Never opens a work tab. */
  noTab?: boolean
  /** Re-applies the theme on entry. */
  theme?: boolean
  /** View path in the view registry. */
  view?: string
  redirect?: string
  children?: BuiltinRoute[]
}

export const BUILTIN_ROUTES: readonly BuiltinRoute[] = Object.freeze([
  { path: '/device-custody', name: 'DeviceCustodyWorkspace', title: '设备领用与交接', view: 'device-custody/index' },
  { path: '/knowledge', name: 'PublicKnowledge', title: '设备知识库', public: true, noTab: true, view: 'knowledge/index' },
  { path: '/consumables/quick-replace/:deviceCode?', name: 'QuickReplace', title: '扫码更换耗材', view: 'consumables/quick-replace' },
  { path: '/ledger/station-reports', name: 'StationReports', title: '台账报告', view: 'ledger/station-reports' },
  { path: '/login', name: 'Login', title: '登录', public: true, noTab: true, theme: true, view: 'auth/login/index' },
  { path: '/unified-login', name: 'UnifiedLogin', title: '统一登录', public: true, noTab: true, theme: true, redirect: '/login' },
  { path: '/task-center', name: 'TaskCenter', title: '任务中心', view: 'task-center/index' },
  { path: '/register', name: 'Register', title: '注册', public: true, noTab: true, theme: true, view: 'auth/register/index' },
  { path: '/org-guide', name: 'OrgGuide', title: '组织引导', noTab: true, view: 'auth/org-guide/index' },
  {
    path: '/forget-password',
    name: 'ForgetPassword',
    title: '忘记密码',
    public: true,
    noTab: true,
    theme: true,
    view: 'auth/forget-password/index',
  },
  { path: '/403', name: 'Exception403', title: '403', public: true, view: 'exception/403/index' },
  { path: '/500', name: 'Exception500', title: '500', public: true, view: 'exception/500/index' },
  {
    path: '/outside',
    name: 'Outside',
    title: '外部链接',
    view: 'index/index',
    children: [{ path: '/outside/iframe/:path', name: 'Iframe', title: 'iframe', view: 'outside/Iframe' }],
  },
  { path: '/verify', name: 'PublicVerify', title: '报告防伪验证', public: true, view: 'public/verify' },
  // an unknown address is not a page of work: it opens no tab
  { path: '/404', name: 'NotFound', title: '页面不存在', public: true, noTab: true, view: 'exception/404/index' },
] as BuiltinRoute[])

export const ROUTE_MARKER_NAME = 'dynamic-route-marker'
export const ROUTE_MARKER_PATH = '/dynamic-route-marker'

/** Paths the guard lets through without a session. */
export function isPublicBuiltin(path: string): boolean {
  return BUILTIN_ROUTES.some((route) => route.public && route.path === path)
}


function toRecord(route: BuiltinRoute, views: ViewResolver): RouteRecordRaw {
  const meta: Record<string, unknown> = { title: route.title }
  if (route.public) meta.noLogin = true
  if (route.noTab) meta.isHideTab = true
  if (route.theme) meta.setTheme = true
  if (route.redirect) {
    const target = route.redirect
    // The query travels along (invitation links carry theirs).
    return { path: route.path, name: route.name, meta, redirect: (to) => ({ path: target, query: to.query }) }
  }
  const component = route.view === 'index/index' ? views.layout() : views.resolve(route.view ?? '', route.name)
  if (route.children) {
    return { path: route.path, name: route.name, meta, component, children: route.children.map((c) => toRecord(c, views)) }
  }
  return { path: route.path, name: route.name, meta, component }
}

/** Route records of the built-in routes, for creating the router. */
export function builtinRouteRecords(views: ViewResolver): RouteRecordRaw[] {
  return BUILTIN_ROUTES.map((route) => toRecord(route, views))
}
