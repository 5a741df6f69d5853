import type { ViewLoader } from '@/navigation/viewRegistry'

// The inspection ledger that finished work orders leave.
export const views: Record<string, ViewLoader> = {
  'ledger/inspection': () => import('@/patrol/pages/PatrolLedger.vue').then((m) => m.default),
  'ledger/inspection-detail': () => import('@/patrol/pages/PatrolReport.vue').then((m) => m.default),
}
