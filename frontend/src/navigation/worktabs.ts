import type { LocationQueryRaw, RouteLocationRaw } from 'vue-router'
import type { WorkTab, Workspace } from './types'
import { RETIRED_MONITORING_PATHS } from './menuFilter'

export interface WorktabState {
  current: WorkTab | null
  opened: WorkTab[]
  keepAliveExclude: string[]
}

export interface WorktabContext {
  /** The workspace whose tabs hold the path. */
  workspaceOf: (path: string) => Workspace | undefined
  homePath: string
}

export interface TabTarget {
  path: string
  query?: Record<string, unknown>
}

/** What an operation did: a refusal carries its message; `open` is where to go next. */
export interface WorktabResult {
  ok: boolean
  message?: string
  open?: TabTarget
}

const refused = (message: string): WorktabResult => ({ ok: false, message })

export function createWorktabState(): WorktabState {
  return { current: null, opened: [], keepAliveExclude: [] }
}

export function findTabIndex(state: WorktabState, path: string): number {
  return state.opened.findIndex((tab) => tab.path === path)
}

function fixedCount(state: WorktabState): number {
  const at = state.opened.findIndex((tab) => !tab.fixedTab)
  return at < 0 ? state.opened.length : at
}

function targetOf(tab: WorkTab): TabTarget {
  return tab.query ? { path: tab.path, query: tab.query } : { path: tab.path }
}

export function addKeepAliveExclude(state: WorktabState, name: string | undefined): void {
  if (name && !state.keepAliveExclude.includes(name)) state.keepAliveExclude.push(name)
}

export function removeKeepAliveExclude(state: WorktabState, name: string | undefined): void {
  if (!name) return
  state.keepAliveExclude = state.keepAliveExclude.filter((n) => n !== name)
}

/** Closed tabs drop their cached page, so that reopening starts fresh. */
export function markTabsToRemove(state: WorktabState, tabs: readonly WorkTab[]): void {
  for (const tab of tabs) if (tab.keepAlive && tab.name) addKeepAliveExclude(state, tab.name)
}

function workspacePaths(ws: Workspace): string[] {
  return ws.tabs.flatMap((tab) => tab.paths)
}

export function openTab(state: WorktabState, tab: WorkTab, ctx: WorktabContext): WorktabResult {
  if (!tab || !tab.path) return refused('尝试打开无效的标签页')
  const incoming: WorkTab = { ...tab }
  const ws = ctx.workspaceOf(incoming.path)
  const grouped = ws && ws.tabs.length > 1 ? ws : undefined
  let reuse: WorkTab | undefined

  if (grouped) {
    incoming.title = grouped.title
    const paths = workspacePaths(grouped)
    const members = state.opened.filter((t) => paths.includes(t.path))
    const keep = members.find((t) => t.fixedTab) ?? members[0]
    if (members.length > 1) state.opened = state.opened.filter((t) => !paths.includes(t.path) || t === keep)
    reuse = keep
  }
  removeKeepAliveExclude(state, incoming.name)
  if (!reuse && incoming.name) reuse = state.opened.find((t) => t.name === incoming.name)
  if (!reuse) reuse = state.opened.find((t) => t.path === incoming.path)

  if (!reuse) {
    if (incoming.fixedTab) state.opened.splice(fixedCount(state), 0, incoming)
    else state.opened.push(incoming)
    state.current = incoming
    return { ok: true }
  }

  const wasFixed = Boolean(reuse.fixedTab)
  reuse.path = incoming.path
  reuse.params = incoming.params
  reuse.query = incoming.query
  if (incoming.title !== undefined) reuse.title = incoming.title
  if (incoming.name !== undefined) reuse.name = incoming.name
  if (incoming.icon !== undefined) reuse.icon = incoming.icon
  reuse.fixedTab = wasFixed || Boolean(incoming.fixedTab)
  if (incoming.keepAlive !== undefined) reuse.keepAlive = incoming.keepAlive
  if (!wasFixed && reuse.fixedTab) {
    // Keep fixed tabs together at the start.
    state.opened.splice(state.opened.indexOf(reuse), 1)
    state.opened.splice(fixedCount(state), 0, reuse)
  }
  state.current = reuse
  return { ok: true }
}

export function removeTab(state: WorktabState, path: string, ctx: WorktabContext): WorktabResult {
  const index = findTabIndex(state, path)
  if (index < 0) return refused('尝试关闭不存在的标签页: ' + path)
  const tab = state.opened[index]
  if (tab.fixedTab) return refused('尝试关闭固定标签页: ' + path)
  state.opened.splice(index, 1)
  markTabsToRemove(state, [tab])
  if (state.opened.length === 0) {
    state.current = null
    return tab.path === ctx.homePath ? { ok: true } : { ok: true, open: { path: ctx.homePath } }
  }
  if (state.current && state.current.path === path) {
    const next = state.opened[index] ?? state.opened[state.opened.length - 1]
    state.current = next
    return { ok: true, open: targetOf(next) }
  }
  return { ok: true }
}

function closeWhere(
  state: WorktabState,
  path: string,
  missing: string,
  nothing: string,
  pick: (index: number, target: number) => boolean,
): WorktabResult {
  const target = findTabIndex(state, path)
  if (target < 0) return refused(missing + path)
  const closing = state.opened.filter((tab, i) => !tab.fixedTab && pick(i, target))
  if (closing.length === 0) return refused(nothing)
  state.opened = state.opened.filter((tab) => !closing.includes(tab))
  markTabsToRemove(state, closing)
  const kept = state.opened[findTabIndex(state, path)]
  state.current = kept
  return { ok: true, open: targetOf(kept) }
}

export function removeLeft(state: WorktabState, path: string): WorktabResult {
  return closeWhere(state, path, '尝试关闭左侧标签页，但目标标签页不存在: ', '左侧没有可关闭的标签页', (i, t) => i < t)
}

export function removeRight(state: WorktabState, path: string): WorktabResult {
  return closeWhere(state, path, '尝试关闭右侧标签页，但目标标签页不存在: ', '右侧没有可关闭的标签页', (i, t) => i > t)
}

export function removeOthers(state: WorktabState, path: string): WorktabResult {
  return closeWhere(state, path, '尝试关闭其他标签页，但目标标签页不存在: ', '没有其他可关闭的标签页', (i, t) => i !== t)
}

export function removeAll(state: WorktabState, ctx: WorktabContext): WorktabResult {
  const anyFixed = state.opened.some((tab) => tab.fixedTab)
  const closing = state.opened.filter((tab) => !tab.fixedTab && (anyFixed || tab.path !== ctx.homePath))
  if (closing.length === 0) return refused('没有可关闭的标签页')
  state.opened = state.opened.filter((tab) => !closing.includes(tab))
  markTabsToRemove(state, closing)
  const next = state.opened.find((tab) => tab.path === ctx.homePath) ?? state.opened[0]
  if (!next) {
    state.current = null
    return { ok: true, open: { path: ctx.homePath } }
  }
  state.current = next
  return { ok: true, open: targetOf(next) }
}

export function toggleFixedTab(state: WorktabState, path: string): WorktabResult {
  const index = findTabIndex(state, path)
  if (index < 0) return refused('尝试切换不存在标签页的固定状态: ' + path)
  const [tab] = state.opened.splice(index, 1)
  tab.fixedTab = !tab.fixedTab
  // Fixing puts the tab at the end of the fixed block; unfixing right after it.
  state.opened.splice(fixedCount(state), 0, tab)
  return { ok: true }
}

export function isTabClosable(state: WorktabState, path: string): boolean {
  const tab = state.opened[findTabIndex(state, path)]
  return Boolean(tab) && !tab.fixedTab
}

export function getTabTitle(state: WorktabState, path: string): string {
  const tab = state.opened[findTabIndex(state, path)]
  return tab ? tab.customTitle || tab.title : ''
}

export function updateTabTitle(state: WorktabState, path: string, title: string): void {
  const tab = state.opened[findTabIndex(state, path)]
  if (tab) tab.customTitle = title
  if (state.current && state.current.path === path) state.current.customTitle = title
}

export function resetTabTitle(state: WorktabState, path: string): void {
  const tab = state.opened[findTabIndex(state, path)]
  if (tab) delete tab.customTitle
  if (state.current && state.current.path === path) delete state.current.customTitle
}

/** What validation needs of the router. */
export interface TabRouteResolver {
  hasRoute(name: string): boolean
  resolve(location: RouteLocationRaw): { matched: readonly unknown[] }
}

function tabResolves(tab: WorkTab, router: TabRouteResolver): boolean {
  if (!tab || !tab.path || RETIRED_MONITORING_PATHS.includes(tab.path)) return false
  if (tab.name && router.hasRoute(tab.name)) return true
  try {
    return router.resolve({ path: tab.path, query: tab.query as LocationQueryRaw | undefined }).matched.length > 0
  } catch {
    return false
  }
}

export interface ValidationResult {
  removed: WorkTab[]
  currentReplaced: boolean
  messages: string[]
}

/** Drops tabs whose routes are gone (the user may have lost access since they were saved). */
export function validateWorktabs(state: WorktabState, router: TabRouteResolver): ValidationResult {
  const removed = state.opened.filter((tab) => !tabResolves(tab, router))
  const messages: string[] = []
  if (removed.length > 0) {
    state.opened = state.opened.filter((tab) => !removed.includes(tab))
    messages.push('发现无效的标签页路由，已自动清理')
  }
  let currentReplaced = false
  const current = state.current
  const currentValid =
    current !== null && tabResolves(current, router) && state.opened.some((tab) => tab.path === current.path)
  if (current !== null && !currentValid) {
    state.current = state.opened[0] ?? null
    currentReplaced = true
    if (state.current) messages.push('当前激活标签无效，已自动切换')
  }
  return { removed, currentReplaced, messages }
}
