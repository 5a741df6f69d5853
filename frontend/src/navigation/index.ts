// Public surface of the console's navigation: menu shaping, stores, routes and guards.

export * from './types'
export { HOME_PAGE_PATH } from './constants'
export { shapeMenu, canManageCustomers, findHomePath, profileRoles } from './menuShape'
export { filterByRealm, removeRetiredEntries, applyDashboardRule, RETIRED_MONITORING_PATHS } from './menuFilter'
export { applyStationCategories } from './stationCategories'
export { applySections, sectionOf, NAVIGATION_SECTIONS } from './sections'
export { computeWorkspaces, buildNavigationMenu, findWorkspace, navigationPathOf, WORKSPACE_ROWS } from './workspaces'
export { resolveContentWorkspace, CONTENT_WORKSPACES } from './contentWorkspaces'
export { MenuLoader, menuRequestOptions, MENU_URL } from './menuLoader'
export { useMenuStore } from './menuStore'
export { useWorktabStore, setWorktabNavigator, openTabRoute } from './worktabStore'
export * as worktabs from './worktabs'
export {
  workspaceTabLink,
  workspaceHeaderModel,
  WorkspaceTabMemory,
  STATION_SCOPED_PATHS,
  WORKSPACE_SCOPE_NOTICE,
} from './workspaceHeader'
export { safeReturnPath } from './safeReturnPath'
export { BUILTIN_ROUTES, builtinRouteRecords, ROUTE_MARKER_NAME, ROUTE_MARKER_PATH } from './builtinRoutes'
export { decideNavigation, isSuperAdmin } from './guard'
export { registerMenuRoutes, validateMenuRoutes, renameParents, menuEntryToRoute } from './routeRegistration'
export { createViewResolver, placeholderPage, loadFailedPage } from './routeViews'
export { createViewRegistry, VIEW_PATHS, pendingLoader } from './viewRegistry'
export { RoutingController } from './routing'
export type { RoutingDeps, RoutingRouter, RoutingSession, RoutingMenu, RoutingUi, KeyValueStorage } from './routing'
export { routeErrorOutcome, EXCEPTION_TEXTS } from './routeErrors'
export { tabForRoute, parseIframeRoutes, iframeLinkFor, setIframeRouteReader } from './routeTabs'
export { documentTitle, schedulePageTitle, displayTitle } from './pageTitle'
export { usePermission, createPermissionChecks, setPermissionProfileSource } from './permission'
