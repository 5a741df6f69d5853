import type { ViewLoader } from '@/navigation/viewRegistry'

// Wastewater treatment plants: shift ledgers, process and imports.
export const views: Record<string, ViewLoader> = {
  'treatment/index': () => import('@/treatment/pages/TreatmentPage.vue').then((m) => m.default),
}
