import type { ViewLoader } from '@/navigation/viewRegistry'

// Operations contracts and renewals.
export const views: Record<string, ViewLoader> = {
  'contracts/portfolio': () => import('@/contracts/pages/BusinessContractPortfolio.vue').then((m) => m.default),
}
