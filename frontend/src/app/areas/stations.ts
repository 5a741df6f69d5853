import type { ViewLoader } from '@/navigation/viewRegistry'

// Stations, devices, and MN binding and access.
export const views: Record<string, ViewLoader> = {
  'station/index': () => import('@/stations/pages/StationList.vue').then((m) => m.default),
  'station/detail': () => import('@/stations/pages/StationDetail.vue').then((m) => m.default),
  'station/assign-devices': () => import('@/stations/pages/AssignDevices.vue').then((m) => m.default),
  'station/device/index': () => import('@/stations/pages/DeviceList.vue').then((m) => m.default),
  'station/device/detail': () => import('@/stations/pages/DeviceDetail.vue').then((m) => m.default),
  'hj212/MnBindingManagement': () => import('@/stations/pages/MnBindingManagement.vue').then((m) => m.default),
  'hj212/DeviceIdentity': () => import('@/stations/pages/DeviceIdentity.vue').then((m) => m.default),
  'hj212/DeviceAccessApply': () => import('@/stations/pages/DeviceAccessApply.vue').then((m) => m.default),
}
