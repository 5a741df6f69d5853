import type { ViewLoader } from '@/navigation/viewRegistry'

// HJ 212 monitoring data: typed queries, raw messages, quick commands and alerts.
export const views: Record<string, ViewLoader> = {
  'hj212/index': () => import('@/hj212/pages/RealtimeMonitoring.vue').then((m) => m.default),
  'hj212/TimeRangeQuery': () => import('@/hj212/pages/HistoryQuery.vue').then((m) => m.default),
  'hj212/raw-messages/index': () => import('@/hj212/pages/RawMessages.vue').then((m) => m.default),
  'hj212/QuickCommands': () => import('@/hj212/pages/QuickCommands.vue').then((m) => m.default),
  'hj212/AlertManagement': () => import('@/hj212/pages/AlertManagement.vue').then((m) => m.default),
}
