import type { ViewLoader } from '@/navigation/viewRegistry'

// Comparison test records and their rules.
export const views: Record<string, ViewLoader> = {
  'ledger/comparison': () => import('@/comparison/pages/ComparisonLedger.vue').then((m) => m.default),
}
