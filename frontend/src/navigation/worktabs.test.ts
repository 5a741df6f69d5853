import { describe, expect, it } from 'vitest'
import type { MenuEntry, WorkTab } from './types'
import { computeWorkspaces, findWorkspace } from './workspaces'
import * as tabs from './worktabs'

const HOME = '/dashboard/console'
const menu: MenuEntry[] = ['/billing/bills', '/billing/payments', '/billing/invoices', '/ledger/inspection', HOME].map((path) => ({
  path,
  name: path,
  component: 'views' + path,
}))
const workspaces = computeWorkspaces(menu)
const ctx: tabs.WorktabContext = { workspaceOf: (p) => findWorkspace(workspaces, p), homePath: HOME }

const tab = (path: string, extra: Partial<WorkTab> = {}): WorkTab => ({ title: path, path, name: 'N' + path, ...extra })

function stateWith(...list: WorkTab[]): tabs.WorktabState {
  const state = tabs.createWorktabState()
  for (const t of list) tabs.openTab(state, t, ctx)
  return state
}
const paths = (state: tabs.WorktabState) => state.opened.map((t) => t.path)

describe('openTab', () => {
  it('refuses a tab without path', () => {
    expect(tabs.openTab(tabs.createWorktabState(), tab(''), ctx)).toEqual({ ok: false, message: '尝试打开无效的标签页' })
  })

  it('reuses the open tab of the same workspace, titled after the workspace', () => {
    const state = stateWith(tab(HOME), tab('/billing/bills', { name: 'Bills' }))
    tabs.openTab(state, tab('/billing/payments', { name: 'Payments', query: { page: '2' } }), ctx)
    expect(paths(state)).toEqual([HOME, '/billing/payments'])
    expect(state.opened[1]).toMatchObject({ title: '账单与支付', name: 'Payments', query: { page: '2' } })
    expect(state.current?.path).toBe('/billing/payments')
  })

  it('keeps one tab per workspace, the fixed one first', () => {
    const state = tabs.createWorktabState()
    state.opened = [tab('/billing/bills'), tab(HOME), tab('/billing/payments', { fixedTab: true })]
    tabs.openTab(state, tab('/billing/bills'), ctx)
    expect(paths(state)).toEqual([HOME, '/billing/bills'])
    expect(state.opened[1].fixedTab).toBe(true)
  })

  it('puts single-tab workspaces and other pages on their own tabs', () => {
    const state = stateWith(tab('/billing/invoices'), tab('/ledger/inspection'), tab('/billing/invoices', { query: { a: '1' } }))
    expect(paths(state)).toEqual(['/billing/invoices', '/ledger/inspection'])
    expect(state.opened[0]).toMatchObject({ title: '/billing/invoices', query: { a: '1' } })
  })

  it('reuses by name, then path; adds fixed tabs at the end of the fixed block', () => {
    const state = stateWith(tab('/a', { fixedTab: true }), tab('/b'), tab('/c', { name: 'C' }))
    tabs.openTab(state, tab('/c/other', { name: 'C', title: 'C2' }), ctx)
    expect(paths(state)).toEqual(['/a', '/b', '/c/other'])
    tabs.openTab(state, tab('/d', { fixedTab: true }), ctx)
    expect(paths(state)).toEqual(['/a', '/d', '/b', '/c/other'])
    tabs.openTab(state, tab('/b', { fixedTab: true, keepAlive: true }), ctx)
    expect(paths(state)).toEqual(['/a', '/d', '/b', '/c/other'])
    expect(state.opened[2]).toMatchObject({ fixedTab: true, keepAlive: true })
  })

  it('takes the name out of the keep-alive exclusions', () => {
    const state = stateWith(tab('/x', { name: 'X', keepAlive: true }), tab('/y'))
    tabs.removeTab(state, '/x', ctx)
    expect(state.keepAliveExclude).toEqual(['X'])
    tabs.openTab(state, tab('/x', { name: 'X' }), ctx)
    expect(state.keepAliveExclude).toEqual([])
  })
})

describe('closing tabs', () => {
  it('refuses unknown and fixed tabs', () => {
    const state = stateWith(tab('/a', { fixedTab: true }))
    expect(tabs.removeTab(state, '/zz', ctx).message).toBe('尝试关闭不存在的标签页: /zz')
    expect(tabs.removeTab(state, '/a', ctx).message).toBe('尝试关闭固定标签页: /a')
  })

  it('moves to the tab now at the position of the closed current tab', () => {
    const state = stateWith(tab('/a'), tab('/b'), tab('/c'))
    tabs.openTab(state, tab('/b'), ctx)
    expect(tabs.removeTab(state, '/b', ctx)).toEqual({ ok: true, open: { path: '/c' } })
    expect(state.current?.path).toBe('/c')
    expect(tabs.removeTab(state, '/c', ctx).open).toEqual({ path: '/a' })
  })

  it('opens home after the last tab closes, unless that was home', () => {
    expect(tabs.removeTab(stateWith(tab('/a')), '/a', ctx)).toEqual({ ok: true, open: { path: HOME } })
    const state = stateWith(tab(HOME))
    expect(tabs.removeTab(state, HOME, ctx)).toEqual({ ok: true })
    expect(state.current).toBeNull()
  })

  it('closes left, right and others around a tab, sparing fixed tabs', () => {
    const make = () => stateWith(tab('/f', { fixedTab: true }), tab('/a'), tab('/b'), tab('/c'))
    let state = make()
    expect(tabs.removeLeft(state, '/b')).toEqual({ ok: true, open: { path: '/b' } })
    expect(paths(state)).toEqual(['/f', '/b', '/c'])
    state = make()
    tabs.removeRight(state, '/a')
    expect(paths(state)).toEqual(['/f', '/a'])
    expect(state.current?.path).toBe('/a')
    state = make()
    tabs.removeOthers(state, '/b')
    expect(paths(state)).toEqual(['/f', '/b'])
  })

  it.each([
    ['removeLeft', '/a', '左侧没有可关闭的标签页'],
    ['removeRight', '/b', '右侧没有可关闭的标签页'],
    ['removeOthers', '/f', '没有其他可关闭的标签页'],
    ['removeLeft', '/x', '尝试关闭左侧标签页，但目标标签页不存在: /x'],
    ['removeRight', '/x', '尝试关闭右侧标签页，但目标标签页不存在: /x'],
    ['removeOthers', '/x', '尝试关闭其他标签页，但目标标签页不存在: /x'],
  ] as const)('%s(%s) is refused with %s', (op, path, message) => {
    const state = stateWith(tab('/f', { fixedTab: true }), tab('/a'), tab('/b'))
    if (op === 'removeOthers' && path === '/f') {
      tabs.removeTab(state, '/a', ctx)
      tabs.removeTab(state, '/b', ctx)
    }
    expect(tabs[op](state, path)).toEqual({ ok: false, message })
  })

  it('removeAll keeps the home tab when no tab is fixed', () => {
    const state = stateWith(tab('/a'), tab(HOME), tab('/b'))
    expect(tabs.removeAll(state, ctx)).toEqual({ ok: true, open: { path: HOME } })
    expect(paths(state)).toEqual([HOME])
    expect(tabs.removeAll(state, ctx)).toEqual({ ok: false, message: '没有可关闭的标签页' })
  })

  it('removeAll closes the home tab too when a tab is fixed', () => {
    const state = stateWith(tab('/f', { fixedTab: true }), tab(HOME), tab('/b'))
    expect(tabs.removeAll(state, ctx)).toEqual({ ok: true, open: { path: '/f' } })
    expect(paths(state)).toEqual(['/f'])
  })

  it('removeAll with only closable tabs and no home opens home', () => {
    const state = stateWith(tab('/a', { keepAlive: true }))
    expect(tabs.removeAll(state, ctx)).toEqual({ ok: true, open: { path: HOME } })
    expect(state.current).toBeNull()
    expect(state.keepAliveExclude).toEqual(['N/a'])
  })
})

describe('fixing, titles, validation', () => {
  it('moves a tab into and out of the fixed block', () => {
    const state = stateWith(tab('/f', { fixedTab: true }), tab('/a'), tab('/b'))
    tabs.toggleFixedTab(state, '/b')
    expect(paths(state)).toEqual(['/f', '/b', '/a'])
    tabs.toggleFixedTab(state, '/f')
    expect(paths(state)).toEqual(['/b', '/f', '/a'])
    expect(tabs.toggleFixedTab(state, '/x').message).toBe('尝试切换不存在标签页的固定状态: /x')
    expect(tabs.isTabClosable(state, '/b')).toBe(false)
    expect(tabs.isTabClosable(state, '/f')).toBe(true)
  })

  it('custom titles win until reset', () => {
    const state = stateWith(tab('/a', { title: 'A' }))
    tabs.updateTabTitle(state, '/a', '自定义')
    expect(tabs.getTabTitle(state, '/a')).toBe('自定义')
    tabs.resetTabTitle(state, '/a')
    expect(tabs.getTabTitle(state, '/a')).toBe('A')
  })

  it('drops tabs whose routes are gone and replaces an invalid current tab', () => {
    const known = new Set(['/a', '/b'])
    const router: tabs.TabRouteResolver = {
      hasRoute: (name) => name === 'Named',
      resolve: (location) => ({ matched: typeof location === 'object' && 'path' in location && known.has(String(location.path)) ? [{}] : [] }),
    }
    const state = stateWith(tab('/gone'), tab('/a'), tab('/old', { name: 'Named' }), tab('/hj212'), tab('/b'))
    tabs.openTab(state, tab('/gone'), ctx)
    const result = tabs.validateWorktabs(state, router)
    expect(paths(state)).toEqual(['/a', '/old', '/b'])
    expect(result.messages).toEqual(['发现无效的标签页路由，已自动清理', '当前激活标签无效，已自动切换'])
    expect(state.current?.path).toBe('/a')
  })
})
