import type { MenuEntry, Workspace } from './types'
import { childrenOf, copyEntry, hasChildren, hasView, isLayoutView, isText, metaOf, cutQueryAndFragment, joinPath, normalizeMenuPath } from './paths'
import { CLIENT_REALM } from './menuFilter'

interface WorkspaceRow {
  id: string
  title: string
  description: string
  realms?: string[]
  tabs: Array<{ title: string; paths: string[] }>
}

const BUSINESS_ONLY = ['BUSINESS']

export const WORKSPACE_ROWS: readonly WorkspaceRow[] = Object.freeze([
  {
    id: 'organization',
    title: '组织成员',
    description: '管理本单位的成员与岗位',
    realms: BUSINESS_ONLY,
    tabs: [{ title: '组织成员', paths: ['/organization/personnel'] }],
  },
  {
    id: 'operations',
    title: '工作任务',
    description: '查看当前授权范围内的待办、工单和报告；可选择站点进一步筛选',
    tabs: [
      { title: '待办中心', paths: ['/operations/todo-center'] },
      { title: '工单任务', paths: ['/operations/task', '/operations/inspection'] },
      { title: '报告与台账册', paths: ['/operations/reports'] },
    ],
  },
  {
    id: 'quality-ledgers',
    title: '质量台账查阅',
    description: '查阅校准、核查、比对、计量检定与采样台账',
    tabs: [
      { title: '校准', paths: ['/ledger/calibration'] },
      { title: '核查', paths: ['/ledger/verification'] },
      { title: '比对', paths: ['/ledger/comparison'] },
      { title: '计量检定', paths: ['/ledger/metrology-verification'] },
      { title: '采样', paths: ['/ledger/manual-sampling'] },
    ],
  },
  {
    id: 'operation-ledgers',
    title: '运行台账查阅',
    description: '查阅巡检、异常、维修、耗材更换与参数变更台账',
    tabs: [
      { title: '巡检记录', paths: ['/ledger/inspection'] },
      { title: '异常记录', paths: ['/ledger/exception', '/ledger/abnormal'] },
      { title: '维修记录', paths: ['/ledger/maintenance'] },
      { title: '耗材更换', paths: ['/ledger/replace'] },
      { title: '参数变更', paths: ['/ledger/device-parameter-change'] },
    ],
  },
  {
    id: 'traceability',
    title: '访问与审计',
    description: '查看站点访问记录与操作审计',
    realms: BUSINESS_ONLY,
    tabs: [
      { title: '站点访问', paths: ['/ledger/station-access-logs'] },
      { title: '操作审计', paths: ['/system/operation-log'] },
    ],
  },
  {
    id: 'stock-demand',
    title: '需求与领用',
    description: '提交耗材需求并办理领用',
    tabs: [{ title: '需求与领用', paths: ['/consumables/demand-workspace'] }],
  },
  {
    id: 'personal-stock',
    title: '我的耗材',
    description: '查看个人领用、核销与耗材箱',
    tabs: [
      { title: '领用与核销', paths: ['/consumables/personal-workspace'] },
      { title: '我的耗材箱', paths: ['/consumables/my-box'] },
    ],
  },
  {
    id: 'stock-operations',
    title: '出入库与处置',
    description: '办理移交收货、盘点、报废与废液出入库',
    tabs: [
      { title: '移交与收货', paths: ['/consumables/receipt-workspace'] },
      { title: '库存盘点', paths: ['/consumables/inventory-check'] },
      { title: '报废记录', paths: ['/consumables/scrap-records'] },
      { title: '废液出入库', paths: ['/consumables/waste-liquid'] },
    ],
  },
  {
    id: 'stock-warnings',
    title: '库存预警',
    description: '配置到期预警与库存预警',
    tabs: [
      { title: '到期预警', paths: ['/consumables/expiry-warning-config'] },
      { title: '库存预警', paths: ['/consumables/stock-warning-config'] },
    ],
  },
  {
    id: 'laboratory',
    title: '实验室档案',
    description: '维护实验室档案与委托关系',
    tabs: [
      { title: '实验室档案', paths: ['/lab/list'] },
      { title: '委托关系', paths: ['/lab/delegation'] },
    ],
  },
  {
    id: 'laboratory-measurement',
    title: '样品与检测',
    description: '管理样品并记录实验室测量',
    tabs: [
      { title: '样品管理', paths: ['/lab/sample-workspace'] },
      { title: '实验室测量', paths: ['/lab/measurement'] },
    ],
  },
  {
    id: 'laboratory-stock',
    title: '实验室库存与订单',
    description: '实验室库存、化学品台账与需求订单',
    tabs: [{ title: '库存与订单', paths: ['/lab/stock-workspace'] }],
  },
  {
    id: 'laboratory-quality',
    title: '质量与追溯',
    description: '质量控制、留样与追溯',
    tabs: [{ title: '质量与追溯', paths: ['/lab/quality-workspace'] }],
  },
  {
    id: 'preparation',
    title: '试剂配制',
    description: '原料、母液、配制记录、配方、证书与 CAS 登记',
    tabs: [
      { title: '原料', paths: ['/lab/materials'] },
      { title: '母液', paths: ['/lab/stock-solutions'] },
      { title: '配制记录', paths: ['/lab/preparations'] },
      { title: '配方', paths: ['/lab/formulas'] },
      { title: '证书', paths: ['/lab/certificates'] },
      { title: 'CAS 登记', paths: ['/lab/cas-registry'] },
    ],
  },
  {
    id: 'monitoring',
    title: '监测数据',
    description: '查询监测数据与原始报文',
    tabs: [
      { title: '数据查询', paths: ['/hj212/history'] },
      { title: '原始报文', paths: ['/hj212/raw-messages'] },
    ],
  },
  {
    id: 'business-access',
    title: '数据接入',
    description: 'MN 号、接入申请、仪器关联与快速指令',
    realms: BUSINESS_ONLY,
    tabs: [
      { title: 'MN 号管理', paths: ['/hj212/mn-management'] },
      { title: '接入申请', paths: ['/hj212/access-apply'] },
      { title: '仪器关联', paths: ['/hj212/device-identity'] },
      { title: '快速指令', paths: ['/hj212/quick-commands'] },
    ],
  },
  {
    id: 'notifications',
    title: '消息中心',
    description: '查看消息记录并设置接收方式',
    tabs: [
      { title: '消息记录', paths: ['/notifications/center'] },
      { title: '接收设置', paths: ['/notifications/settings'] },
    ],
  },
  {
    id: 'business-billing',
    title: '账单与支付',
    description: '查看账单与支付记录',
    realms: BUSINESS_ONLY,
    tabs: [
      { title: '账单', paths: ['/billing/bills'] },
      { title: '支付记录', paths: ['/billing/payments'] },
    ],
  },
  {
    id: 'business-invoices',
    title: '发票',
    description: '申请与查看发票',
    realms: BUSINESS_ONLY,
    tabs: [{ title: '发票', paths: ['/billing/invoices'] }],
  },
  {
    id: 'business-overdue',
    title: '逾期与统计',
    description: '逾期管理与收费统计',
    realms: BUSINESS_ONLY,
    tabs: [
      { title: '逾期管理', paths: ['/billing/overdue'] },
      { title: '收费统计', paths: ['/billing/statistics'] },
    ],
  },
] as WorkspaceRow[])

/** Page key: joined path without query or fragment, one trailing slash removed. */
export function pageKey(path: unknown, parentPath = ''): string {
  const own = isText(path) ? path : ''
  const full = cutQueryAndFragment(own.startsWith('/') ? own : joinPath(parentPath, own))
  return full.length > 1 && full.endsWith('/') ? full.slice(0, -1) : full
}

function skippedForPages(entry: MenuEntry): boolean {
  const meta = metaOf(entry)
  return Boolean(
    meta.isHide || meta.hidden || meta.isFullPage || meta.isAuthButton || meta.link || meta.isIframe ||
      entry.type === 'BUTTON' || entry.menuType === 'BUTTON',
  )
}

function isPage(entry: MenuEntry, key: string): boolean {
  return (
    !hasChildren(entry) &&
    hasView(entry) &&
    !isLayoutView(entry.component) &&
    !(isText(entry.redirect) && entry.redirect !== '') &&
    !key.includes(':')
  )
}

/** Paths of the menu's openable pages. */
export function collectPages(menu: MenuEntry[]): Set<string> {
  const pages = new Set<string>()
  const walk = (entries: MenuEntry[], parentPath: string) => {
    for (const entry of entries) {
      if (skippedForPages(entry)) continue
      const key = pageKey(entry.path, parentPath)
      if (isPage(entry, key)) pages.add(key)
      walk(childrenOf(entry), key)
    }
  }
  walk(menu, '')
  return pages
}

export function computeWorkspaces(menu: MenuEntry[], realm: string = CLIENT_REALM): Workspace[] {
  const pages = collectPages(menu)
  const out: Workspace[] = []
  for (const row of WORKSPACE_ROWS) {
    if (row.realms && !row.realms.includes(realm)) continue
    const tabs = row.tabs
      .map((tab) => ({ title: tab.title, paths: tab.paths.filter((p) => pages.has(p)) }))
      .filter((tab) => tab.paths.length > 0)
      .map((tab) => ({ title: tab.title, path: tab.paths[0], paths: tab.paths }))
    if (tabs.length === 0) continue
    out.push({ id: row.id, title: row.title, description: row.description, path: tabs[0].path, tabs })
  }
  return out
}

/** The menu as the side bar shows it: one entry per workspace, at its entry page. */
export function buildNavigationMenu(menu: MenuEntry[], workspaces: Workspace[]): MenuEntry[] {
  const member = new Map<string, Workspace>()
  for (const ws of workspaces) for (const tab of ws.tabs) for (const p of tab.paths) if (!member.has(p)) member.set(p, ws)
  const walk = (entries: MenuEntry[], parentPath: string, parentSkipped: boolean): MenuEntry[] => {
    const out: MenuEntry[] = []
    for (const entry of entries) {
      const key = pageKey(entry.path, parentPath)
      const skipped = parentSkipped || skippedForPages(entry)
      if (hasChildren(entry)) {
        const children = walk(childrenOf(entry), key, skipped)
        if (children.length === 0) continue
        out.push(copyEntry(entry, { children }))
        continue
      }
      const ws = skipped || !isPage(entry, key) ? undefined : member.get(key)
      if (!ws) {
        out.push(entry)
        continue
      }
      if (ws.path !== key) continue
      out.push(copyEntry(entry, { meta: { ...metaOf(entry), title: ws.title, workspaceId: ws.id } }))
    }
    return out
  }
  return walk(menu, '', false)
}

export function findWorkspace(workspaces: readonly Workspace[], path: string): Workspace | undefined {
  const key = normalizeMenuPath(path)
  return workspaces.find((ws) => ws.tabs.some((tab) => tab.paths.includes(key)))
}

export function navigationPathOf(workspaces: readonly Workspace[], path: string): string {
  return findWorkspace(workspaces, path)?.path ?? normalizeMenuPath(path)
}
