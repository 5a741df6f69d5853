import type { ViewLoader } from '@/navigation/viewRegistry'

// Consumables: the quick replacement and the replacement ledger it leads to.
export const views: Record<string, ViewLoader> = {
  'consumables/quick-replace': () => import('@/consumables/pages/QuickReplace.vue').then((m) => m.default),
  'ledger/replace': () => import('@/consumables/pages/ReplaceLedger.vue').then((m) => m.default),
}
