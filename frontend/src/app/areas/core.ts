import type { ViewLoader } from '@/navigation/viewRegistry'

// Login, layout and exception pages.
export const views: Record<string, ViewLoader> = {
  'index/index': () => import('@/layout/AppLayout.vue').then((m) => m.default),
  'auth/login/index': () => import('@/views/auth/login/index.vue').then((m) => m.default),
  'exception/403/index': () => import('@/views/exception/403/index.vue').then((m) => m.default),
  'exception/404/index': () => import('@/views/exception/404/index.vue').then((m) => m.default),
  'exception/500/index': () => import('@/views/exception/500/index.vue').then((m) => m.default),
}
