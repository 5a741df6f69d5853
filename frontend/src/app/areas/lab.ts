import type { ViewLoader } from '@/navigation/viewRegistry'

// Laboratory: reagent preparations and dilutions, sample reception and measurement records.
export const views: Record<string, ViewLoader> = {
  'lab-v2/preparations/index': () => import('@/lab/pages/Preparations.vue').then((m) => m.default),
  'lab-v2/measurement': () => import('@/lab/pages/Measurement.vue').then((m) => m.default),
}
