import type { MenuEntry } from './types'
import {
  childrenOf,
  copyEntry,
  hasChildren,
  isLayoutView,
  isText,
  metaOf,
  normalizeMenuPath,
  normalizeViewPath,
  stripTrailingSlashes,
} from './paths'

export const CLIENT_REALM = 'BUSINESS'

/** Pages the platform keeps for other clients or has given up. */
const EXCLUDED_PATHS: ReadonlySet<string> = new Set([
  '/system/contract-management',
  '/system/device-access-approval',
  '/station/device/monitoring',
  '/station/monitoring-dictionary',
  '/station/monitoring-factor',
  '/hj212/device-activation',
  '/hj212/device-keys',
  '/hj212/data',
  '/hj212/performance',
  '/change/log',
  '/development',
  '/result/success',
  '/result/fail',
])

const EXCLUDED_VIEWS: ReadonlySet<string> = new Set([
  'system/contract-management/index',
  'system/device-access-approval/index',
  'station/device/monitoring',
  'station/monitoring-dictionary',
  'hj212/DeviceActivation',
  'hj212/DeviceKeyManagement',
  'hj212/DataCleanup',
  'hj212/performance/index',
  'change/log/index',
  'development/index',
  'result/success/index',
  'result/fail/index',
  'operations/index',
  'auth/unified-login/index',
])

/** Addresses of the old monitoring entry that now live at "/hj212/history". */
export const RETIRED_MONITORING_PATHS: readonly string[] = Object.freeze(['/hj212', '/hj212/monitoring', '/station/hj212'])

function clientTypeOf(entry: MenuEntry): unknown {
  return entry.clientType ?? metaOf(entry).clientType
}

function keptByRealm(entry: MenuEntry, realm: string): boolean {
  const own = isText(entry.path) ? stripTrailingSlashes(entry.path) : ''
  if (EXCLUDED_PATHS.has(own)) return false
  if (EXCLUDED_VIEWS.has(normalizeViewPath(entry.component))) return false
  const client = clientTypeOf(entry)
  return client === realm || client === 'ALL'
}

/** Keeps, at every level, only this client's entries. */
export function filterByRealm(list: unknown, realm: string = CLIENT_REALM): MenuEntry[] {
  if (!Array.isArray(list)) return []
  const out: MenuEntry[] = []
  for (const item of list) {
    if (!item || typeof item !== 'object' || Array.isArray(item)) continue
    const entry = item as MenuEntry
    if (!keptByRealm(entry, realm)) continue
    const copy = copyEntry(entry)
    if (Array.isArray(entry.children)) copy.children = filterByRealm(entry.children, realm)
    out.push(copy)
  }
  return out
}

/** Drops the retired monitoring entry in all its old forms. */
export function removeRetiredEntries(list: MenuEntry[], parentPath = ''): MenuEntry[] {
  const out: MenuEntry[] = []
  for (const entry of list) {
    if (normalizeViewPath(entry.component) === 'hj212/index') continue
    const path = normalizeMenuPath(entry.path, parentPath)
    if (!hasChildren(entry)) {
      if (RETIRED_MONITORING_PATHS.includes(path)) continue
      out.push(entry)
      continue
    }
    const children = removeRetiredEntries(childrenOf(entry), path)
    if (children.length === 0) continue
    const copy = copyEntry(entry, { children })
    if (isText(entry.redirect) && RETIRED_MONITORING_PATHS.includes(normalizeMenuPath(entry.redirect, path))) {
      delete copy.redirect
    }
    out.push(copy)
  }
  return out
}

export const DASHBOARD_VIEW = 'views/dashboard/console/index'

/** A bare "/dashboard" layout entry stands for the console page itself. */
export function applyDashboardRule(list: MenuEntry[]): MenuEntry[] {
  return list.map((entry) => {
    if (normalizeMenuPath(entry.path) !== '/dashboard' || hasChildren(entry) || !isLayoutView(entry.component)) return entry
    return copyEntry(entry, { component: DASHBOARD_VIEW, type: 'DIRECTORY' })
  })
}
