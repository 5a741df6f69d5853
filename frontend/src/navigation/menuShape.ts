import type { MenuEntry } from './types'
import { applyDashboardRule, filterByRealm, removeRetiredEntries } from './menuFilter'
import { applyStationCategories } from './stationCategories'
import { applySections } from './sections'
import { childrenOf, hasChildren, hasView, isLayoutView, isText, metaOf, normalizeMenuPath } from './paths'

export interface ShapeOptions {
  canManageCustomers: boolean
}

/** Realm filter, retired entries, dashboard rule, station categories, sections. */
export function shapeMenu(raw: unknown, options: ShapeOptions): MenuEntry[] {
  const filtered = applyDashboardRule(removeRetiredEntries(filterByRealm(raw)))
  return applySections(applyStationCategories(filtered), { canManageCustomers: options.canManageCustomers })
}

/** Customers are managed by operator administrators of an organisation. */
export function canManageCustomers(profile: { orgCode?: unknown; role?: unknown; roles?: unknown } | null | undefined): boolean {
  if (!profile || !isText(profile.orgCode) || profile.orgCode === '') return false
  return profileRoles(profile).includes('ROLE_OPERATOR_ADMIN')
}

/** `role` then `roles`, split at commas and white space, without repeats. */
export function profileRoles(source: { role?: unknown; roles?: unknown } | null | undefined): string[] {
  if (!source) return []
  const raw: unknown[] = []
  if (source.role !== undefined && source.role !== null) raw.push(source.role)
  if (Array.isArray(source.roles)) raw.push(...source.roles)
  else if (typeof source.roles === 'string') raw.push(source.roles)
  const out: string[] = []
  for (const item of raw) {
    if (!isText(item)) continue
    for (const part of item.split(/[\s,]+/)) if (part !== '' && !out.includes(part)) out.push(part)
  }
  return out
}

/**
 * The first route of the menu, depth first, that opens a page of its own:
 * no external link, no embedded page, a view that is not the layout.
 */
export function findHomePath(menu: MenuEntry[]): string | undefined {
  const walk = (entries: MenuEntry[], parentPath: string): string | undefined => {
    for (const entry of entries) {
      const path = normalizeMenuPath(entry.path, parentPath)
      const meta = metaOf(entry)
      if (hasChildren(entry)) {
        const found = walk(childrenOf(entry), path)
        if (found) return found
        continue
      }
      if (meta.link || meta.isIframe) continue
      if (!hasView(entry) || isLayoutView(entry.component)) continue
      return path
    }
    return undefined
  }
  return walk(menu, '')
}
