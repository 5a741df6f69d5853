import type { Workspace, WorkspaceTab } from './types'

export type QueryValue = string | null | undefined | Array<string | null> | unknown
export type AddressQuery = Record<string, QueryValue>

export interface Address {
  path: string
  query?: AddressQuery
  hash?: string
}

/** Pages whose content follows the `stationCode` in their address. */
export const STATION_SCOPED_PATHS: readonly string[] = Object.freeze([
  '/operations/task',
  '/operations/inspection',
  '/operations/reports',
  '/ledger/inspection',
  '/ledger/exception',
  '/ledger/abnormal',
])

export const WORKSPACE_SCOPE_NOTICE =
  '当前保留链接中的站点范围；不支持该范围的页签暂不可切换。全局查阅请使用工作台入口。'

export type StationScope = { kind: 'global' } | { kind: 'station'; code: string } | { kind: 'invalid' }

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/

export function scopeOf(query: AddressQuery | undefined): StationScope {
  if (!query || !Object.prototype.hasOwnProperty.call(query, 'stationCode')) return { kind: 'global' }
  const value = query.stationCode
  if (typeof value !== 'string' || CONTROL.test(value)) return { kind: 'invalid' }
  const code = value.trim()
  if (code === '') return { kind: 'invalid' }
  return { kind: 'station', code }
}

function sameScope(a: StationScope, b: StationScope): boolean {
  if (a.kind === 'invalid' || b.kind === 'invalid') return false
  if (a.kind === 'station' && b.kind === 'station') return a.code === b.code
  return a.kind === b.kind
}

const isScoped = (path: string) => STATION_SCOPED_PATHS.includes(path)

/**
 * Where a workspace tab leads from the current address, or null when the tab
 * cannot keep the current station scope.
 */
export function workspaceTabLink(tab: WorkspaceTab, current: Address, remembered?: Address): Address | null {
  if (tab.paths.includes(current.path)) return current
  const fallback = remembered ?? { path: tab.path }
  if (!isScoped(current.path)) return fallback
  const scope = scopeOf(current.query)
  if (scope.kind === 'invalid') return null
  if (!isScoped(tab.path)) return scope.kind === 'station' ? null : fallback
  if (remembered && sameScope(scopeOf(remembered.query), scope)) return remembered
  return scope.kind === 'station' ? { path: tab.path, query: { stationCode: scope.code } } : { path: tab.path }
}

export interface WorkspaceHeaderTab {
  tab: WorkspaceTab
  active: boolean
  link: Address | null
}

export interface WorkspaceHeaderModel {
  workspace: Workspace
  /** The label of the tab strip; only for workspaces with several tabs. */
  stripLabel?: string
  tabs: WorkspaceHeaderTab[]
  notice?: string
}

/** Everything the workspace header shows for the current address. */
export function workspaceHeaderModel(
  workspace: Workspace,
  current: Address,
  memory: ReadonlyMap<string, Address> = new Map(),
): WorkspaceHeaderModel {
  const tabs = workspace.tabs.map((tab) => ({
    tab,
    active: tab.paths.includes(current.path),
    link: workspaceTabLink(tab, current, memory.get(tab.path)),
  }))
  const model: WorkspaceHeaderModel = { workspace, tabs }
  if (workspace.tabs.length > 1) model.stripLabel = workspace.title + '功能页签'
  if (tabs.some((t) => t.link === null)) model.notice = WORKSPACE_SCOPE_NOTICE
  return model
}

/** Remembers the last address visited under each tab; cleared when the menu changes. */
export class WorkspaceTabMemory {
  private readonly addresses = new Map<string, Address>()

  remember(workspace: Workspace, address: Address): void {
    const tab = workspace.tabs.find((t) => t.paths.includes(address.path))
    if (tab) this.addresses.set(tab.path, { path: address.path, query: address.query, hash: address.hash })
  }

  get(tabPath: string): Address | undefined {
    return this.addresses.get(tabPath)
  }

  asMap(): ReadonlyMap<string, Address> {
    return this.addresses
  }

  clear(): void {
    this.addresses.clear()
  }
}
