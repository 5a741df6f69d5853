import { describe, expect, it, vi } from 'vitest'
import { createPermissionChecks, usePermission, setPermissionProfileSource } from './permission'
import { displayTitle, documentTitle, schedulePageTitle } from './pageTitle'
import { routeErrorOutcome } from './routeErrors'
import { iframeLinkFor, parseIframeRoutes, tabForRoute } from './routeTabs'

describe('permission checks', () => {
  const checks = createPermissionChecks(() => ({
    role: 'ROLE_OPERATOR',
    roles: 'ROLE_ENGINEER, ROLE_VIEWER',
    permissions: ['DEVICE:manage', 'REPAIR:create'],
    userName: 'zhang',
    userCode: 'U1',
  }))

  it('checks roles from `role` and `roles`', () => {
    expect(checks.hasRole('ROLE_ENGINEER')).toBe(true)
    expect(checks.hasRole('ROLE_SUPER_ADMIN')).toBe(false)
    expect(checks.hasAnyRole(['X', 'ROLE_VIEWER'])).toBe(true)
    expect(checks.hasAllRoles(['ROLE_OPERATOR', 'ROLE_VIEWER'])).toBe(true)
    expect(checks.hasAllRoles([])).toBe(false)
  })

  it('checks permissions', () => {
    expect(checks.hasAuth('DEVICE:manage')).toBe(true)
    expect(checks.hasAuth('')).toBe(false)
    expect(checks.hasAnyAuth(['MQTT:control', 'REPAIR:create'])).toBe(true)
    expect(checks.hasAllAuths(['DEVICE:manage', 'MQTT:control'])).toBe(false)
    expect(checks.hasAllAuths([])).toBe(false)
  })

  it('has no roles without a profile, and reads the profile given to the composable', () => {
    const none = createPermissionChecks(() => undefined)
    expect(none.hasAllRoles(['ROLE_OPERATOR'])).toBe(false)
    expect(none.userInfo()).toMatchObject({ roles: [], permissions: [], username: '' })
    setPermissionProfileSource(() => ({ userId: 3, username: 'li', roles: ['ROLE_VIEWER'] }))
    const { userInfo, hasRole } = usePermission()
    expect(userInfo.value).toMatchObject({ id: 3, username: 'li', roles: ['ROLE_VIEWER'] })
    expect(hasRole('ROLE_VIEWER')).toBe(true)
    setPermissionProfileSource(() => undefined)
  })
})

describe('page titles', () => {
  it('uses the last part of a "menus." key', () => {
    expect(displayTitle('menus.system.user')).toBe('user')
    expect(documentTitle('巡检', '系统')).toBe('巡检 - 系统')
    expect(documentTitle('', '系统')).toBeUndefined()
  })

  it('sets the title 150 ms after the navigation', () => {
    const apply = vi.fn()
    const schedule = vi.fn((fn: () => void) => fn())
    schedule.mockName('schedule')
    schedulePageTitle('menus.a.b', 'S', apply, schedule)
    expect(schedule).toHaveBeenCalledWith(expect.any(Function), 150)
    expect(apply).toHaveBeenCalledWith('b - S')
    schedulePageTitle(undefined, 'S', apply, schedule)
    expect(schedule).toHaveBeenCalledTimes(1)
  })
})

describe('route error handler outcome', () => {
  const checks = {
    isAuthFailure: (e: unknown) => (e as { kind?: string }).kind === 'auth',
    isCancelled: (e: unknown) => (e as { kind?: string }).kind === 'cancelled',
  }
  it.each([
    [{ kind: 'auth', message: 'x' }, { type: 'expired' }],
    [{ kind: 'cancelled' }, { type: 'silent' }],
    [{ kind: 'server', message: 'm', shown: true }, { type: 'silent' }],
    [{ kind: 'permission' }, { type: 'dialog', title: '错误提示', message: '抱歉，您没有权限访问此页面', button: '返回首页' }],
    [{ kind: 'notFound', message: '  ' }, { type: 'dialog', title: '错误提示', message: '抱歉，您访问的页面不存在', button: '返回首页' }],
    [{ message: '路由验证失败: x' }, { type: 'dialog', title: '错误提示', message: '路由验证失败: x', button: '返回首页' }],
    [{}, { type: 'dialog', title: '错误提示', message: '抱歉，服务器出现了问题，请稍后再试', button: '返回首页' }],
  ])('%o gives %o', (error, outcome) => {
    expect(routeErrorOutcome(error, checks)).toEqual(outcome)
  })
})

describe('work tab of a route', () => {
  const route = { path: '/ledger/inspection', name: 'Inspection', query: { a: '1' }, params: {}, meta: { title: '巡检', keepAlive: true } }
  it('opens tabs only with work tabs on, or for the home page', () => {
    expect(tabForRoute(route, { showWorkTab: true, homePath: '/h', iframeRoutes: [] })).toMatchObject({
      title: '巡检',
      path: '/ledger/inspection',
      name: 'Inspection',
      keepAlive: true,
      fixedTab: false,
      query: { a: '1' },
    })
    expect(tabForRoute(route, { showWorkTab: false, homePath: '/h', iframeRoutes: [] })).toBeNull()
    expect(tabForRoute({ ...route, path: '/h' }, { showWorkTab: false, homePath: '/h', iframeRoutes: [] })).not.toBeNull()
    expect(tabForRoute({ ...route, meta: { isHideTab: true } }, { showWorkTab: true, homePath: '/h', iframeRoutes: [] })).toBeNull()
  })

  it('titles an embedded page after its stored entry', () => {
    const stored = parseIframeRoutes(JSON.stringify([{ path: '/outside/iframe/docs', meta: { title: '文档', link: 'https://docs.example' } }]))
    const tab = tabForRoute({ path: '/outside/iframe/docs', meta: { title: 'iframe' } }, { showWorkTab: false, homePath: '/h', iframeRoutes: stored })
    expect(tab?.title).toBe('文档')
    expect(iframeLinkFor(stored, '/outside/iframe/docs')).toBe('https://docs.example')
    expect(parseIframeRoutes('{broken')).toEqual([])
  })
})
