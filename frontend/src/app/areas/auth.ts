import type { ViewLoader } from '@/navigation/viewRegistry'

// Login, registration, password reset and the organisation guide.
export const views: Record<string, ViewLoader> = {
  'auth/login/index': () => import('@/auth/pages/Login.vue').then((m) => m.default),
  'auth/register/index': () => import('@/auth/pages/Register.vue').then((m) => m.default),
  'auth/forget-password/index': () => import('@/auth/pages/ForgetPassword.vue').then((m) => m.default),
  'auth/org-guide/index': () => import('@/auth/pages/OrgGuide.vue').then((m) => m.default),
}
