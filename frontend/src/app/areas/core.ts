import type { ViewLoader } from '@/navigation/viewRegistry'

// The layout and the shell's exception pages.
export const views: Record<string, ViewLoader> = {
  'index/index': () => import('@/layout/AppLayout.vue').then((m) => m.default),
  'exception/403/index': () => import('@/shell/exception/Exception403.vue').then((m) => m.default),
  'exception/404/index': () => import('@/shell/exception/Exception404.vue').then((m) => m.default),
  'exception/500/index': () => import('@/shell/exception/Exception500.vue').then((m) => m.default),
}
