import type { MenuEntry, MenuMeta } from './types'
import {
  childrenOf,
  copyEntry,
  hasChildren,
  isText,
  isUnder,
  isVisibleLight,
  markHidden,
  metaOf,
  normalizeMenuPath,
  normalizeViewPath,
  sanitizeRouteName,
  titleOf,
} from './paths'
import { CLIENT_REALM } from './menuFilter'

export interface NavigationSection {
  path: string
  title: string
  icon: string
}

export const NAVIGATION_SECTIONS: readonly NavigationSection[] = Object.freeze([
  { path: '/workbench', title: '工作台', icon: '&#xe7f5;' },
  { path: '/monitoring-operations', title: '在线监测运维', icon: '&#xe81d;' },
  { path: '/treatment-operations', title: '污水处理运维', icon: '&#xe625;' },
  { path: '/supplies', title: '耗材仓储', icon: '&#xe7b4;' },
  { path: '/laboratory', title: '实验室', icon: '&#xe625;' },
  { path: '/customers', title: '客户与合同', icon: '&#xe70b;' },
  { path: '/finance', title: '费用与账务', icon: '&#xe7b4;' },
  { path: '/organization-assets', title: '组织与资产', icon: '&#xe70b;' },
  { path: '/knowledge-center', title: '知识库', icon: '&#xe7c6;' },
])

const SECTION_PATHS: ReadonlySet<string> = new Set(NAVIGATION_SECTIONS.map((s) => s.path))

const underAny = (path: string, bases: string[]) => bases.some((base) => isUnder(path, base))

/** The navigation section a page path belongs to, or undefined. */
export function sectionOf(path: string): string | undefined {
  if (isUnder(path, '/knowledge-center') || path === '/knowledge') return '/knowledge-center'
  if (path === '/ledger/station-access-logs' || path === '/system/operation-log' || isUnder(path, '/organization')) {
    return '/organization-assets'
  }
  if (underAny(path, ['/dashboard', '/operations', '/ledger', '/approval', '/notifications']) || path === '/user-center') {
    return '/workbench'
  }
  if (
    underAny(path, ['/mqtt', '/hj212']) ||
    ['/station/monitoring', '/station/water', '/monitoring/ledgers'].includes(path)
  ) {
    return '/monitoring-operations'
  }
  if (path === '/station/treatment' || path === '/station/wastewater-treatment') return '/treatment-operations'
  if (underAny(path, ['/station', '/device']) || path === '/station-certificates') return '/organization-assets'
  if (isUnder(path, '/consumables')) return '/supplies'
  if (isUnder(path, '/lab')) return '/laboratory'
  if (underAny(path, ['/contracts', '/customers'])) return '/customers'
  if (isUnder(path, '/billing')) return '/finance'
  return undefined
}

export const SECTION_PAGE_ORDER: Readonly<Record<string, readonly string[]>> = Object.freeze({
  '/workbench': [
    '/dashboard/console',
    '/operations/todo-center',
    '/operations/task',
    '/operations/reports',
    '/approval/unified-center',
    '/notifications/center',
    '/ledger/inspection',
    '/ledger/calibration',
  ],
  '/monitoring-operations': [
    '/station/monitoring',
    '/hj212/history',
    '/hj212/alert',
    '/monitoring/ledgers',
    '/hj212/mn-management',
    '/hj212/access-apply',
    '/mqtt',
  ],
  '/supplies': [
    '/consumables',
    '/consumables/demand-workspace',
    '/consumables/personal-workspace',
    '/consumables/my-box',
    '/consumables/receipt-workspace',
    '/consumables/inventory-check',
    '/consumables/expiry-warning-config',
  ],
  '/laboratory': [
    '/lab/list',
    '/lab/delegation',
    '/lab/sample-workspace',
    '/lab/measurement',
    '/lab/materials',
    '/lab/stock-workspace',
    '/lab/quality-workspace',
  ],
  '/customers': ['/customers/archives', '/contracts/portfolio'],
  '/finance': ['/billing/bills', '/billing/payments', '/billing/invoices', '/billing/overdue', '/billing/statistics'],
  '/organization-assets': [
    '/organization/personnel',
    '/station/personnel',
    '/station/device',
    '/device/list',
    '/station/map',
    '/ledger/station-access-logs',
    '/system/operation-log',
  ],
})

export const SHORT_TITLES: Readonly<Record<string, string>> = Object.freeze({
  '/dashboard/console': '总览',
  '/operations/task': '工单任务',
  '/operations/inspection': '工单任务',
  '/operations/reports': '报告与台账册',
  '/approval/unified-center': '审批中心',
  '/station/device': '设备资产',
  '/device/list': '设备资产',
  '/station/map': '站点总览',
  '/station/personnel': '站点职责',
  '/organization/personnel': '组织成员',
  '/consumables': '库存与编码',
  '/consumables/my-box': '我的耗材',
  '/lab/list': '实验室档案',
  '/lab/measurement': '样品与检测',
  '/billing/invoices': '发票',
  '/hj212/alert': '告警处理',
  '/station/treatment': '运维工作台',
  '/mqtt': 'MQTT 接入',
})

interface DerivedTarget {
  path: string
  title: string
  view?: string
  workspace?: string
}

interface DerivationRule {
  /** Source paths, in order of preference. */
  sources: string[]
  /** Required view of the source, when the rule asks for one. */
  sourceView?: string
  /** Workspace key the source itself opens. */
  sourceWorkspace?: string
  onlyWhen?: (options: SectionOptions) => boolean
  targets: DerivedTarget[]
}

const DERIVATION_RULES: readonly DerivationRule[] = [
  {
    sources: ['/consumables'],
    sourceView: 'consumables/index',
    sourceWorkspace: 'stock',
    targets: [
      { path: '/consumables/demand-workspace', title: '需求与领用', workspace: 'demand' },
      { path: '/consumables/receipt-workspace', title: '移交与收货', workspace: 'receipt' },
      { path: '/consumables/personal-workspace', title: '我的耗材', workspace: 'personal' },
    ],
  },
  {
    sources: ['/lab/list'],
    sourceView: 'lab-v2/list',
    sourceWorkspace: 'archives',
    targets: [
      { path: '/lab/sample-workspace', title: '样品与检测', workspace: 'samples' },
      { path: '/lab/stock-workspace', title: '实验室库存与订单', workspace: 'stock' },
      { path: '/lab/quality-workspace', title: '质量与追溯', workspace: 'quality' },
    ],
  },
  {
    sources: ['/station/monitoring'],
    onlyWhen: (options) => options.canManageCustomers,
    targets: [{ path: '/customers/archives', title: '企业档案', view: 'views/customers/archives' }],
  },
  {
    sources: ['/ledger/inspection', '/ledger/exception', '/operations/reports'],
    targets: [{ path: '/monitoring/ledgers', title: '运维台账', view: 'views/monitoring/ledgers' }],
  },
]

export interface SectionOptions {
  canManageCustomers: boolean
  realm?: string
}

interface Placed {
  entry: MenuEntry
  section: string
  visible: boolean
}

interface NotedFolder {
  entry: MenuEntry
  path: string
  kept: boolean
  placed: Placed[]
}

function sortSectionEntries(section: string, entries: Array<{ entry: MenuEntry; visible: boolean }>): MenuEntry[] {
  const order = SECTION_PAGE_ORDER[section] ?? []
  const rank = (entry: MenuEntry) => {
    const at = order.indexOf(normalizeMenuPath(entry.path, section))
    return at < 0 ? order.length : at
  }
  return entries
    .map((item, index) => ({ ...item, index, rank: rank(item.entry) }))
    .sort((a, b) => Number(b.visible) - Number(a.visible) || a.rank - b.rank || a.index - b.index)
    .map((item) => item.entry)
}

/**
 * Second shaping step: every page with a section moves into it, workspace pages
 * get derived entries, emptied folders leave hidden redirects behind.
 */
export function applySections(list: MenuEntry[], options: SectionOptions): MenuEntry[] {
  const realm = options.realm ?? CLIENT_REALM
  const placed: Placed[] = []
  const placedPaths = new Set<string>()
  const noted: NotedFolder[] = []
  const open: NotedFolder[] = []

  const place = (entry: MenuEntry, section: string, visible: boolean) => {
    const item = { entry, section, visible }
    placed.push(item)
    placedPaths.add(normalizeMenuPath(entry.path))
    for (const folder of open) folder.placed.push(item)
  }

  const walk = (entries: MenuEntry[], parentPath: string, parentVisible: boolean): MenuEntry[] => {
    const out: MenuEntry[] = []
    for (const entry of entries) {
      const path = normalizeMenuPath(entry.path, parentPath)
      const visible = parentVisible && isVisibleLight(entry)
      if (hasChildren(entry)) {
        const folder: NotedFolder = { entry, path, kept: false, placed: [] }
        noted.push(folder)
        open.push(folder)
        const children = walk(childrenOf(entry), path, visible)
        open.pop()
        if (children.length === 0) continue
        folder.kept = true
        out.push(copyEntry(entry, { children }))
        continue
      }
      const section = sectionOf(path)
      if (!section) {
        out.push(parentVisible ? entry : markHidden(entry))
        continue
      }
      const meta: MenuMeta = { ...metaOf(entry), navigationSection: section }
      const short = SHORT_TITLES[path]
      if (short !== undefined) {
        meta.sourceTitle = titleOf(entry)
        meta.title = short
      }
      const shown = visible && path !== '/user-center'
      if (!shown) {
        meta.isHide = true
        meta.hidden = true
      }
      place({ ...entry, path, meta }, section, shown)
    }
    return out
  }

  let tree = walk(list, '', true)

  for (const rule of DERIVATION_RULES) {
    if (rule.onlyWhen && !rule.onlyWhen(options)) continue
    let source: Placed | undefined
    for (const path of rule.sources) {
      source = placed.find(
        (p) =>
          normalizeMenuPath(p.entry.path) === path &&
          (!rule.sourceView || normalizeViewPath(p.entry.component) === rule.sourceView),
      )
      if (source) break
    }
    if (!source) continue
    if (rule.sourceWorkspace) {
      source.entry.meta = { ...metaOf(source.entry), contentWorkspace: rule.sourceWorkspace }
    }
    if (!source.visible) continue
    for (const target of rule.targets) {
      if (placedPaths.has(target.path)) continue
      const section = sectionOf(target.path) ?? source.section
      const meta: MenuMeta = {
        ...metaOf(source.entry),
        title: target.title,
        derivedFromMenuId: source.entry.id,
        navigationSection: section,
        isFirstLevel: false,
      }
      if (target.workspace) meta.contentWorkspace = target.workspace
      else delete meta.contentWorkspace
      for (const key of ['isHide', 'hidden', 'activePath', 'stationCategory', 'stationListMenuId'] as const) delete meta[key]
      const derived: MenuEntry = {
        ...source.entry,
        id: -(950000 + placedPaths.size),
        path: target.path,
        name: 'Derived-' + realm + '-' + target.path.replace(/\//g, '-'),
        meta,
      }
      if (target.view) derived.component = target.view
      delete derived.children
      place(derived, section, true)
    }
  }

  for (const folder of noted) {
    if (folder.kept || placedPaths.has(folder.path) || SECTION_PATHS.has(folder.path) || folder.path === '/hj212') continue
    const page = folder.placed.find((p) => p.visible)
    if (!page) continue
    const label = isText(folder.entry.name) && folder.entry.name !== '' ? folder.entry.name : folder.path
    const legacy: MenuEntry = {
      ...folder.entry,
      path: folder.path,
      name: sanitizeRouteName(label) + '-LegacyFolder',
      type: 'MENU',
      redirect: normalizeMenuPath(page.entry.path),
      meta: { ...metaOf(folder.entry), isHide: true, hidden: true, isHideTab: true, navigationSection: page.section },
    }
    delete legacy.component
    delete legacy.children
    place(legacy, page.section, false)
  }

  const sections: MenuEntry[] = []
  NAVIGATION_SECTIONS.forEach((section, index) => {
    const entries = placed.filter((p) => p.section === section.path).map((p) => ({ entry: p.entry, visible: p.visible }))
    const remaining: MenuEntry[] = []
    for (const top of tree) {
      if (hasChildren(top) && normalizeMenuPath(top.path) === section.path) {
        for (const child of childrenOf(top)) entries.push({ entry: child, visible: isVisibleLight(child) })
      } else {
        remaining.push(top)
      }
    }
    tree = remaining
    if (entries.length === 0) return
    const anyVisible = entries.some((e) => e.visible)
    const meta: MenuMeta = {
      title: section.title,
      icon: section.icon,
      navigationSection: section.path,
      operationsModule: section.path,
      isFirstLevel: false,
    }
    if (!anyVisible) {
      meta.isHide = true
      meta.hidden = true
    }
    sections.push({
      id: -(900000 + index + 1),
      path: section.path,
      name: realm + '-' + section.path.slice(1),
      component: '/index/index',
      type: 'DIRECTORY',
      clientType: realm,
      meta,
      children: sortSectionEntries(section.path, entries),
    })
  })

  return [...sections, ...tree]
}
