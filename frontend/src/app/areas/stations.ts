import type { ViewLoader } from '@/navigation/viewRegistry'

// Stations, devices, and MN binding and access.
export const views: Record<string, ViewLoader> = {
  'station/index': () => import('@/views/station/index.vue').then((m) => m.default),
  'station/detail': () => import('@/views/station/detail.vue').then((m) => m.default),
  'station/assign-devices': () => import('@/views/station/assign-devices.vue').then((m) => m.default),
  'station/device/index': () => import('@/views/station/device/index.vue').then((m) => m.default),
  'station/device/detail': () => import('@/views/station/device/detail.vue').then((m) => m.default),
  'hj212/MnBindingManagement': () => import('@/views/hj212/MnBindingManagement/index.vue').then((m) => m.default),
  'hj212/DeviceIdentity': () => import('@/views/hj212/DeviceIdentity/index.vue').then((m) => m.default),
  'hj212/DeviceAccessApply': () => import('@/views/hj212/DeviceAccessApply/index.vue').then((m) => m.default),
}
