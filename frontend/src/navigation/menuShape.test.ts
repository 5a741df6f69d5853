import { describe, expect, it } from 'vitest'
import type { MenuEntry } from './types'
import { applyDashboardRule, filterByRealm, removeRetiredEntries } from './menuFilter'
import { applyStationCategories } from './stationCategories'
import { applySections, sectionOf } from './sections'
import { findHomePath, shapeMenu } from './menuShape'

const B = 'BUSINESS'
const page = (id: number, path: string, component: string, title: string, extra: Partial<MenuEntry> = {}): MenuEntry => ({
  id,
  path,
  name: 'P' + id,
  component,
  clientType: B,
  meta: { title },
  ...extra,
})
const hidden = (e: MenuEntry) => Boolean(e.meta?.isHide || e.meta?.hidden)
const summary = (e: MenuEntry) => ({ id: e.id, path: e.path, name: e.name, title: e.meta?.title, hidden: hidden(e) })

describe('realm filter', () => {
  it('drops entries without clientType at every level and keeps BUSINESS and ALL', () => {
    const menu = [
      { path: '/a', name: 'A', component: 'views/a', meta: { title: 'a' } },
      page(2, '/b', 'views/b', 'b'),
      {
        path: '/folder',
        name: 'F',
        component: '/index/index',
        clientType: 'ALL',
        children: [
          { path: 'x', name: 'X', component: 'views/x' },
          { path: 'y', name: 'Y', component: 'views/y', meta: { clientType: 'BUSINESS' } },
          { path: 'z', name: 'Z', component: 'views/z', clientType: 'ADMIN' },
        ],
      },
    ]
    const out = filterByRealm(menu)
    expect(out.map((e) => e.name)).toEqual(['P2', 'F'])
    expect(out[1].children!.map((e) => e.name)).toEqual(['Y'])
  })

  it('drops excluded paths (own path only) and excluded views', () => {
    const menu = [
      page(1, '/change/log/', 'views/x', 'x'),
      page(2, '/ok', 'views/system/contract-management/index.vue', 'y'),
      page(3, '/also-ok', '@/views/operations/index', 'z'),
      {
        ...page(4, '/hj212', '/index/index', 'f'),
        // "data" joined to "/hj212" would be excluded, but the filter looks at the own path only.
        children: [page(5, 'data', 'views/hj212/TimeRangeQuery', 'd'), page(6, '/hj212/data', 'views/hj212/index', 'e')],
      },
      page(7, '/keep', 'views/keep', 'k'),
    ]
    const out = filterByRealm(menu)
    expect(out.map((e) => e.id)).toEqual([4, 7])
    expect(out[0].children!.map((e) => e.id)).toEqual([5])
  })

  it('is no-op on input that is not a list', () => {
    expect(filterByRealm(null)).toEqual([])
    expect(filterByRealm({ path: '/x' })).toEqual([])
  })
})

describe('retired entries and dashboard rule', () => {
  it('removes the old monitoring entries, empty folders and redirects to them', () => {
    const menu: MenuEntry[] = [
      page(1, '/legacy', 'views/hj212/index', 'old'),
      { ...page(2, '/station', '/index/index', 's'), redirect: '/station/hj212', children: [page(3, 'hj212', 'views/x', 'h'), page(4, 'list', 'views/station/index', 'l')] },
      { ...page(5, '/hj212', '/index/index', 'h'), children: [page(6, 'monitoring/', 'views/y', 'm')] },
      page(7, '/hj212/', 'views/z', 'leaf'),
    ]
    const out = removeRetiredEntries(menu)
    expect(out.map((e) => e.id)).toEqual([2])
    expect(out[0].redirect).toBeUndefined()
    expect(out[0].children!.map((e) => e.id)).toEqual([4])
  })

  it('turns a bare layout "/dashboard" into the console page', () => {
    const out = applyDashboardRule([page(1, '/dashboard', 'RoutesAlias.Layout', '仪表盘'), page(2, '/other', '/index/index', 'o')])
    expect(out[0]).toMatchObject({ component: 'views/dashboard/console/index', type: 'DIRECTORY' })
    expect(out[1].component).toBe('/index/index')
  })
})

describe('station categories', () => {
  it('leaves a menu without station views or operations pages exactly as it came', () => {
    const menu: MenuEntry[] = [
      page(1, '/dashboard/console', 'views/dashboard/console/index', '控制台'),
      { ...page(2, '/ledger', '/index/index', '台账'), children: [page(3, 'inspection', 'views/ledger/inspection', '巡检')] },
    ]
    expect(applyStationCategories(menu)).toBe(menu)
  })

  it('gathers monitoring pages without a station list, with ids based on 0', () => {
    const menu: MenuEntry[] = [page(1, '/a', 'views/a', 'a'), page(9, '/hj212/alert', 'views/hj212/AlertManagement', '告警'), page(10, '/station/treatment', 'views/treatment/index', 'x')]
    const out = applyStationCategories(menu)
    expect(out.map((e) => [e.id, e.path])).toEqual([
      [1, '/a'],
      [-91, '/monitoring-operations'],
      [-92, '/treatment-operations'],
    ])
    expect(out[2].children![0].meta).toMatchObject({ title: '运维工作台', isFirstLevel: false })
  })
})

describe('menu shaping, station list example', () => {
  const menu = [
    { id: 12, path: '/station', name: 'Stations', component: 'views/station/index', clientType: B, meta: { title: '站点' } },
    { id: 40, path: '/hj212/history', name: 'History', component: 'views/hj212/TimeRangeQuery', clientType: B, meta: { title: '历史数据' } },
  ]
  const shaped = shapeMenu(menu, { canManageCustomers: false })

  it('produces the three sections in table order and nothing else', () => {
    expect(shaped.map((e) => [e.id, e.path, e.name])).toEqual([
      [-900002, '/monitoring-operations', 'BUSINESS-monitoring-operations'],
      [-900003, '/treatment-operations', 'BUSINESS-treatment-operations'],
      [-900008, '/organization-assets', 'BUSINESS-organization-assets'],
    ])
  })

  it('puts the derived monitoring category first, then the history page', () => {
    const section = shaped[0]
    const visible = section.children!.filter((e) => !hidden(e)).map(summary)
    expect(visible).toEqual([
      { id: -1201, path: '/station/monitoring', name: 'Stations-OnlineMonitoring', title: '监测站点', hidden: false },
      { id: 40, path: '/hj212/history', name: 'History', title: '历史数据', hidden: false },
    ])
    expect(section.children![0].meta).toMatchObject({
      stationCategory: 'ONLINE_MONITORING',
      activePath: '/station/monitoring',
      stationListMenuId: 12,
      navigationSection: '/monitoring-operations',
    })
    // The hidden legacy water alias keeps old addresses working and follows the visible pages.
    expect(section.children!.filter(hidden).map((e) => [e.id, e.path, e.name])).toEqual([
      [-1208, '/station/water', 'Stations-LegacyWater'],
    ])
    expect(section.meta).toMatchObject({ title: '在线监测运维', icon: '&#xe81d;', operationsModule: '/monitoring-operations' })
    expect(hidden(section)).toBe(false)
  })

  it('has the derived wastewater category in the treatment section', () => {
    expect(shaped[1].children!.map(summary)).toEqual([
      { id: -1202, path: '/station/wastewater-treatment', name: 'Stations-WastewaterTreatment', title: '污水处理站', hidden: false },
    ])
  })

  it('keeps the station list itself, hidden, among organisation assets', () => {
    const section = shaped[2]
    expect(section.children!.map(summary)).toEqual([
      { id: 12, path: '/station', name: 'Stations', title: '站点', hidden: true },
      { id: -1205, path: '/station/info', name: 'Stations-Legacy1', title: '站点列表', hidden: true },
      { id: -1206, path: '/station/list', name: 'Stations-Legacy2', title: '站点列表', hidden: true },
    ])
    expect(hidden(section)).toBe(true)
  })

  it('finds the first page depth first as home', () => {
    expect(findHomePath(shaped)).toBe('/station/monitoring')
  })
})

describe('sections', () => {
  it('places pages by path with short titles and page order, visible first', () => {
    const menu: MenuEntry[] = [
      {
        ...page(1, '/operations', '/index/index', '运维'),
        children: [
          page(2, 'reports', 'views/operations/reports/index', '报告'),
          page(3, '/operations/task', 'views/operations/task/index', '任务', { meta: { title: '任务', isHide: true } }),
          page(4, 'todo-center', 'views/operations/todo/index', '待办'),
        ],
      },
      page(5, '/dashboard/console', 'views/dashboard/console/index', '控制台'),
      page(6, '/user-center', 'views/system/user-center/index', '个人中心'),
      page(7, '/misc', 'views/misc', '其他'),
    ]
    const out = applySections(menu, { canManageCustomers: false })
    expect(out.map((e) => e.path)).toEqual(['/workbench', '/monitoring-operations', '/misc'])
    expect(out[0].children!.map((e) => [e.path, e.meta!.title, hidden(e)])).toEqual([
      ['/dashboard/console', '总览', false],
      ['/operations/todo-center', '待办', false],
      ['/operations/reports', '报告与台账册', false],
      ['/operations/task', '工单任务', true],
      ['/user-center', '个人中心', true],
      ['/operations', '运维', true],
    ])
    expect(out[0].children![0].meta!.sourceTitle).toBe('控制台')
    // The emptied "/operations" folder stays reachable as a hidden redirect to its first visible page.
    expect(out[0].children![5]).toMatchObject({ name: 'P1-LegacyFolder', redirect: '/operations/reports' })
    // The reports page also yields the derived ledger overview.
    expect(out[1].children!.map((e) => e.path)).toEqual(['/monitoring/ledgers'])
  })

  it('leaves a hidden redirect for an emptied folder', () => {
    const menu: MenuEntry[] = [
      { ...page(1, '/ledger', '/index/index', '台账'), name: 'Ledger Menu', children: [page(2, 'inspection', 'views/ledger/inspection', '巡检')] },
    ]
    const out = applySections(menu, { canManageCustomers: false })
    const entries = out[0].children!
    const legacy = entries.find((e) => e.path === '/ledger')!
    expect(legacy).toMatchObject({ name: 'Ledger-Menu-LegacyFolder', type: 'MENU', redirect: '/ledger/inspection' })
    expect(legacy.meta).toMatchObject({ isHide: true, isHideTab: true, navigationSection: '/workbench' })
    expect(legacy.component).toBeUndefined()
    // A derived ledger overview appears from the inspection page.
    const derived = out.find((e) => e.path === '/monitoring-operations')!.children![0]
    expect(derived).toMatchObject({ id: -950001, path: '/monitoring/ledgers', name: 'Derived-BUSINESS--monitoring-ledgers', component: 'views/monitoring/ledgers' })
    expect(derived.meta).toMatchObject({ title: '运维台账', derivedFromMenuId: 2 })
  })

  it('derives the consumables workspaces from the inventory page', () => {
    const menu: MenuEntry[] = [page(1, '/consumables', 'views/consumables/index', '耗材库存')]
    const supplies = applySections(menu, { canManageCustomers: false })[0]
    expect(supplies.children!.map((e) => [e.id, e.path, e.meta!.title, e.meta!.contentWorkspace])).toEqual([
      [1, '/consumables', '库存与编码', 'stock'],
      [-950001, '/consumables/demand-workspace', '需求与领用', 'demand'],
      [-950003, '/consumables/personal-workspace', '我的耗材', 'personal'],
      [-950002, '/consumables/receipt-workspace', '移交与收货', 'receipt'],
    ])
    expect(supplies.children![1].component).toBe('views/consumables/index')
  })

  it('derives customer archives only for customer managers', () => {
    const menu: MenuEntry[] = [page(1, '/station/monitoring', 'views/station/index', '站点')]
    const without = applySections(menu, { canManageCustomers: false })
    expect(without.map((e) => e.path)).toEqual(['/monitoring-operations'])
    const withIt = applySections(menu, { canManageCustomers: true })
    expect(withIt.map((e) => e.path)).toEqual(['/monitoring-operations', '/customers'])
    expect(withIt[1].children![0]).toMatchObject({ path: '/customers/archives', component: 'views/customers/archives', meta: { title: '企业档案' } })
  })

  it.each([
    ['/knowledge', '/knowledge-center'],
    ['/ledger/station-access-logs', '/organization-assets'],
    ['/ledger/inspection', '/workbench'],
    ['/hj212', '/monitoring-operations'],
    ['/station/water', '/monitoring-operations'],
    ['/station/treatment', '/treatment-operations'],
    ['/station/device', '/organization-assets'],
    ['/lab-v2', undefined],
    ['/lab/list', '/laboratory'],
    ['/billing', '/finance'],
    ['/dashboardx', undefined],
  ])('section of %s is %s', (path, section) => {
    expect(sectionOf(path)).toBe(section)
  })
})
