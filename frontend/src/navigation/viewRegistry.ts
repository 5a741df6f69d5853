import { defineComponent, h, type Component } from 'vue'

export type ViewLoader = () => Promise<Component>

/** Every view path a menu entry may name. */
export const VIEW_PATHS: readonly string[] = Object.freeze([
  'approval/unified-center',
  'auth/forget-password/index',
  'auth/login/index',
  'auth/org-guide/index',
  'auth/register/index',
  'billing/bills/detail',
  'billing/bills/index',
  'billing/invoices/index',
  'billing/overdue/index',
  'billing/payments/index',
  'billing/statistics/index',
  'consumables/expiry-warning-config/index',
  'consumables/index',
  'consumables/inventory-check/index',
  'consumables/my-box/index',
  'consumables/quick-replace',
  'consumables/records/index',
  'consumables/requisition/index',
  'consumables/scrap-records/index',
  'consumables/stock-warning-config/index',
  'consumables/waste-liquid/index',
  'contracts/portfolio',
  'customers/archives',
  'dashboard/console/ConsoleList',
  'dashboard/console/index',
  'device-custody/index',
  'exception/403/index',
  'exception/404/index',
  'exception/500/index',
  'hj212/AlertManagement',
  'hj212/DeviceAccessApply',
  'hj212/DeviceIdentity',
  'hj212/MnBindingManagement',
  'hj212/QuickCommands',
  'hj212/TimeRangeQuery',
  'hj212/index',
  'hj212/raw-messages/index',
  'index/index',
  'knowledge/index',
  'lab-v2/MeasurementRawDialog',
  'lab-v2/MeasurementVersionDialog',
  'lab-v2/cas-registry/index',
  'lab-v2/certificates/index',
  'lab-v2/delegation',
  'lab-v2/formulas/index',
  'lab-v2/lab-devices/index',
  'lab-v2/list',
  'lab-v2/materials/index',
  'lab-v2/measurement',
  'lab-v2/preparation-expiry-rules/index',
  'lab-v2/preparations/index',
  'lab-v2/stock-solutions/index',
  'ledger/calibration',
  'ledger/comparison',
  'ledger/device-parameter-change',
  'ledger/exception',
  'ledger/inspection-detail',
  'ledger/inspection',
  'ledger/maintenance',
  'ledger/manual-sampling',
  'ledger/metrology-verification',
  'ledger/replace',
  'ledger/station-access-logs',
  'ledger/station-environment',
  'ledger/station-reports',
  'ledger/verification',
  'monitoring/ledgers',
  'mqtt/index',
  'notifications/NotificationCenter',
  'notifications/NotificationSettings',
  'operations/reports/index',
  'operations/task/index',
  'operations/todo/index',
  'organization/personnel/index',
  'outside/Iframe',
  'public/verify',
  'station-certificate/index',
  'station/assign-devices',
  'station/detail',
  'station/device/detail',
  'station/device/index',
  'station/index',
  'station/map/index',
  'station/personnel/index',
  'system/operation-log/index',
  'system/user-center/index',
  'task-center/index',
  'treatment/index',
])

const pendingModule = () => import('./PendingView.vue')

/** Loader of a page that is not built yet: the shared notice, naming its path. */
export function pendingLoader(viewPath: string): ViewLoader {
  return () =>
    pendingModule().then((module) =>
      defineComponent({
        name: 'PendingPage',
        setup: () => () => h(module.default, { viewPath }),
      }),
    )
}

/**
 * View path to page module. Pages are loaded when first needed; pages that
 * are built register their own loader through `overrides`.
 */
/** Pages that are built in this folder. */
const BUILT_VIEWS: Readonly<Record<string, ViewLoader>> = {
  'outside/Iframe': () => import('./IframeView.vue').then((m) => m.default),
}

export function createViewRegistry(overrides: Readonly<Record<string, ViewLoader>> = {}): Map<string, ViewLoader> {
  const registry = new Map<string, ViewLoader>()
  for (const path of VIEW_PATHS) registry.set(path, overrides[path] ?? BUILT_VIEWS[path] ?? pendingLoader(path))
  for (const [path, loader] of Object.entries(overrides)) if (!registry.has(path)) registry.set(path, loader)
  return registry
}
