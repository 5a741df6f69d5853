import type { ViewLoader } from '@/navigation/viewRegistry'

// The home console.
export const views: Record<string, ViewLoader> = {
  'dashboard/console/index': () => import('@/home/pages/HomeConsole.vue').then((m) => m.default),
}
