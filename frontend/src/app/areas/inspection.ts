import type { ViewLoader } from '@/navigation/viewRegistry'

// The inspection ledger that finished work orders leave.
export const views: Record<string, ViewLoader> = {
  'ledger/inspection': () => import('@/inspection/pages/InspectionLedger.vue').then((m) => m.default),
  'ledger/inspection-detail': () => import('@/inspection/pages/InspectionReport.vue').then((m) => m.default),
}
