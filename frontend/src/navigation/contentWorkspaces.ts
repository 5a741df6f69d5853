// Workspaces inside the consumables and laboratory pages: one page, several tab groups.

export type ContentArea = 'consumables' | 'lab'

export interface ContentWorkspace {
  key: string
  title: string
  path: string
  tabs: readonly string[]
}

export const CONTENT_WORKSPACES: Readonly<Record<ContentArea, readonly ContentWorkspace[]>> = Object.freeze({
  consumables: [
    { key: 'stock', title: '库存与编码', path: '/consumables', tabs: ['inventory', 'catalog'] },
    { key: 'demand', title: '需求与领用', path: '/consumables/demand-workspace', tabs: ['demands', 'auto-demands', 'public', 'received'] },
    { key: 'receipt', title: '移交与收货', path: '/consumables/receipt-workspace', tabs: ['transfers'] },
    { key: 'personal', title: '我的耗材', path: '/consumables/personal-workspace', tabs: ['my-box', 'writeoffs', 'records'] },
  ],
  lab: [
    { key: 'archives', title: '实验室档案', path: '/lab/list', tabs: ['labs', 'personnel', 'readiness'] },
    { key: 'samples', title: '样品与检测', path: '/lab/sample-workspace', tabs: ['measurement-qc', 'issued-reports', 'reports', 'notifications'] },
    { key: 'stock', title: '实验室库存与订单', path: '/lab/stock-workspace', tabs: ['inventory-checks', 'chemical-ledger', 'demands'] },
    { key: 'quality', title: '质量与追溯', path: '/lab/quality-workspace', tabs: ['lifecycle', 'archives', 'quality-holds', 'returns'] },
  ],
})

/** Entry pages that may receive tab keys of their sibling workspaces. */
const SHARED_ENTRY_PATHS: readonly string[] = ['/lab', '/lab/list', '/consumables']

export interface ContentWorkspaceRequest {
  key?: string
  tab?: string
  path?: string
}

export interface ContentWorkspaceChoice {
  workspace: ContentWorkspace
  tab: string
  /** Set when the page should go to another workspace's address instead. */
  redirectPath?: string
}

export function resolveContentWorkspace(area: ContentArea, request: ContentWorkspaceRequest): ContentWorkspaceChoice {
  const list = CONTENT_WORKSPACES[area]
  const owner = request.tab ? list.find((ws) => ws.tabs.includes(request.tab as string)) : undefined
  const byKey = request.key ? list.find((ws) => ws.key === request.key) : undefined
  let redirectPath: string | undefined
  if (owner && request.path && SHARED_ENTRY_PATHS.includes(request.path) && owner.path !== request.path) {
    const here = list.find((ws) => ws.path === request.path)
    if (!here || !here.tabs.includes(request.tab as string)) redirectPath = owner.path
  }
  const workspace = byKey ?? owner ?? list[0]
  const tab = request.tab && workspace.tabs.includes(request.tab) ? request.tab : workspace.tabs[0]
  return redirectPath ? { workspace, tab, redirectPath } : { workspace, tab }
}
