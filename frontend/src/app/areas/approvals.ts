import type { ViewLoader } from '@/navigation/viewRegistry'

// The unified approval centre.
export const views: Record<string, ViewLoader> = {
  'approval/unified-center': () => import('@/approvals/pages/ApprovalCenter.vue').then((m) => m.default),
}
