import type { MenuEntry } from './types'
import { applyDashboardRule, filterByRealm, removeRetiredEntries } from './menuFilter'
import { applyStationCategories } from './stationCategories'
import { applySections } from './sections'
import { isText } from './paths'
import { profileRoles } from './menuQueries'

export { findHomePath, profileRoles } from './menuQueries'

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
