import type { ViewLoader } from '@/navigation/viewRegistry'

// Home console, registration and organisation guide, notification center.
export const views: Record<string, ViewLoader> = {
  'dashboard/console/index': () => import('@/views/dashboard/console/index.vue').then((m) => m.default),
  'auth/register/index': () => import('@/views/auth/register/index.vue').then((m) => m.default),
  'auth/forget-password/index': () => import('@/views/auth/forget-password/index.vue').then((m) => m.default),
  'auth/org-guide/index': () => import('@/views/auth/org-guide/index.vue').then((m) => m.default),
  'notifications/NotificationCenter': () => import('@/views/notifications/NotificationCenter.vue').then((m) => m.default),
  'notifications/NotificationSettings': () => import('@/views/notifications/NotificationSettings.vue').then((m) => m.default),
}
