import { computed, type ComputedRef } from 'vue'
import { profileRoles } from './menuQueries'

export interface PermissionProfile {
  id?: unknown
  userId?: unknown
  userCode?: unknown
  userName?: unknown
  username?: unknown
  realName?: unknown
  email?: unknown
  phone?: unknown
  avatar?: unknown
  role?: unknown
  roles?: unknown
  permissions?: unknown
  [key: string]: unknown
}

export interface PermissionUserInfo {
  id: unknown
  userCode: string
  username: string
  realName: string
  email: string
  phone: string
  avatar: string
  roles: string[]
  permissions: string[]
}

type ProfileSource = () => PermissionProfile | null | undefined

let defaultSource: ProfileSource = () => undefined

/** The current profile for `usePermission`, given once the user store exists. */
export function setPermissionProfileSource(source: ProfileSource): void {
  defaultSource = source
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

function permissionsOf(profile: PermissionProfile | null | undefined): string[] {
  const list = profile?.permissions
  return Array.isArray(list) ? list.filter((p): p is string => typeof p === 'string') : []
}

/** Role and permission checks against one profile. */
export function createPermissionChecks(source: ProfileSource) {
  const roles = () => profileRoles(source())
  const permissions = () => permissionsOf(source())
  const hasRole = (role: string) => Boolean(role) && roles().includes(role)
  const hasAuth = (permission: string) => Boolean(permission) && permissions().includes(permission)
  return {
    hasRole,
    hasAnyRole: (list: readonly string[]) => list.some(hasRole),
    hasAllRoles: (list: readonly string[]) => list.length > 0 && roles().length > 0 && list.every(hasRole),
    hasAuth,
    hasAnyAuth: (list: readonly string[]) => list.some(hasAuth),
    hasAllAuths: (list: readonly string[]) => list.length > 0 && list.every(hasAuth),
    userInfo: (): PermissionUserInfo => {
      const profile = source() ?? {}
      return {
        id: profile.id ?? profile.userId,
        userCode: text(profile.userCode),
        username: text(profile.userName) || text(profile.username),
        realName: text(profile.realName),
        email: text(profile.email),
        phone: text(profile.phone),
        avatar: text(profile.avatar),
        roles: roles(),
        permissions: permissions(),
      }
    },
  }
}

export function usePermission(source: ProfileSource = () => defaultSource()) {
  const checks = createPermissionChecks(source)
  const userInfo: ComputedRef<PermissionUserInfo> = computed(checks.userInfo)
  return { ...checks, userInfo }
}
