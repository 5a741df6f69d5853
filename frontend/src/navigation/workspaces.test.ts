import { describe, expect, it } from 'vitest'
import type { MenuEntry } from './types'
import { buildNavigationMenu, collectPages, computeWorkspaces, findWorkspace, navigationPathOf } from './workspaces'
import { resolveContentWorkspace } from './contentWorkspaces'

const leaf = (path: string, title = path, extra: Partial<MenuEntry> = {}): MenuEntry => ({
  path,
  name: path.replace(/\//g, '-'),
  component: 'views' + path,
  meta: { title },
  ...extra,
})

const menu: MenuEntry[] = [
  {
    path: '/finance',
    name: 'finance',
    component: '/index/index',
    children: [leaf('/billing/bills/', '账单列表'), leaf('/billing/payments', '支付'), leaf('/billing/invoices', '发票')],
  },
  {
    path: '/workbench',
    name: 'wb',
    component: '/index/index',
    children: [
      leaf('/ledger/calibration'),
      leaf('/ledger/verification', 'v', { meta: { title: 'v', isHide: true } }),
      leaf('/operations/task/:id'),
      leaf('/ledger/comparison', 'c', { redirect: '/x' }),
    ],
  },
]

describe('workspaces', () => {
  it('collects pages: visible leaves with a view, no redirect and no parameter', () => {
    expect([...collectPages(menu)]).toEqual(['/billing/bills', '/billing/payments', '/billing/invoices', '/ledger/calibration'])
  })

  it('keeps only the tabs and workspaces that have pages', () => {
    const ws = computeWorkspaces(menu)
    expect(ws.map((w) => [w.id, w.path, w.tabs.map((t) => t.title)])).toEqual([
      ['quality-ledgers', '/ledger/calibration', ['校准']],
      ['business-billing', '/billing/bills', ['账单', '支付记录']],
      ['business-invoices', '/billing/invoices', ['发票']],
    ])
    expect(computeWorkspaces(menu, 'ADMIN').map((w) => w.id)).toEqual(['quality-ledgers'])
  })

  it('shows one navigation entry per workspace, titled after it', () => {
    const nav = buildNavigationMenu(menu, computeWorkspaces(menu))
    expect(nav[0].children!.map((e) => [e.path, e.meta!.title, e.meta!.workspaceId])).toEqual([
      ['/billing/bills/', '账单与支付', 'business-billing'],
      ['/billing/invoices', '发票', 'business-invoices'],
    ])
    expect(nav[1].children!.map((e) => e.path)).toEqual([
      '/ledger/calibration',
      '/ledger/verification',
      '/operations/task/:id',
      '/ledger/comparison',
    ])
  })

  it('drops folders left empty in the navigation menu', () => {
    const only: MenuEntry[] = [
      leaf('/billing/bills'),
      { path: '/pay', name: 'pay', component: '/index/index', children: [leaf('/billing/payments')] },
    ]
    const nav = buildNavigationMenu(only, computeWorkspaces(only))
    expect(nav.map((e) => e.path)).toEqual(['/billing/bills'])
  })

  it('finds the workspace and navigation path of a page', () => {
    const ws = computeWorkspaces(menu)
    expect(findWorkspace(ws, '/billing/payments/')?.id).toBe('business-billing')
    expect(navigationPathOf(ws, '/billing/payments')).toBe('/billing/bills')
    expect(navigationPathOf(ws, '/elsewhere/?q=1')).toBe('/elsewhere')
  })
})

describe('content workspaces', () => {
  it.each([
    [{ key: 'demand' }, 'demand', 'demands', undefined],
    [{ key: 'nope' }, 'stock', 'inventory', undefined],
    [{ tab: 'writeoffs' }, 'personal', 'writeoffs', undefined],
    [{ key: 'receipt', tab: 'unknown' }, 'receipt', 'transfers', undefined],
    [{ tab: 'records', path: '/consumables' }, 'personal', 'records', '/consumables/personal-workspace'],
    [{ tab: 'catalog', path: '/consumables' }, 'stock', 'catalog', undefined],
  ])('consumables %o opens %s / %s', (request, key, tab, redirect) => {
    const choice = resolveContentWorkspace('consumables', request)
    expect([choice.workspace.key, choice.tab, choice.redirectPath]).toEqual([key, tab, redirect])
  })

  it('redirects a lab tab given on "/lab" to its workspace', () => {
    expect(resolveContentWorkspace('lab', { tab: 'returns', path: '/lab' }).redirectPath).toBe('/lab/quality-workspace')
  })
})
