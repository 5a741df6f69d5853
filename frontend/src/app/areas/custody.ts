import type { ViewLoader } from '@/navigation/viewRegistry'

// Custody of the company's portable measuring devices.
export const views: Record<string, ViewLoader> = {
  'device-custody/index': () => import('@/custody/pages/DeviceCustody.vue').then((m) => m.default),
}
