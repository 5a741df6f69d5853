import type { ViewLoader } from '@/navigation/viewRegistry'

// HJ 212 monitoring data: typed queries, raw messages, quick commands and alerts.
export const views: Record<string, ViewLoader> = {
  'hj212/index': () => import('@/views/hj212/monitoring/index.vue').then((m) => m.default),
  'hj212/TimeRangeQuery': () => import('@/views/hj212/TimeRangeQuery/index.vue').then((m) => m.default),
  'hj212/raw-messages/index': () => import('@/views/hj212/raw-messages/index.vue').then((m) => m.default),
  'hj212/QuickCommands': () => import('@/views/hj212/QuickCommands/index.vue').then((m) => m.default),
  'hj212/AlertManagement': () => import('@/views/hj212/AlertManagement/index.vue').then((m) => m.default),
}
