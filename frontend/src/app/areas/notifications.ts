import type { ViewLoader } from '@/navigation/viewRegistry'

// The notification center and the notification preferences.
export const views: Record<string, ViewLoader> = {
  'notifications/NotificationCenter': () => import('@/notifications/pages/NotificationCenter.vue').then((m) => m.default),
  'notifications/NotificationSettings': () => import('@/notifications/pages/NotificationSettings.vue').then((m) => m.default),
}
