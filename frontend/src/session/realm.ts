import { ADMIN_ROLES, CLIENT_REALM, type Realm } from '@/shell/identity'
import { decodeTokenClaims } from './jwt'

/** `role` then `roles`, each split at commas and white space, duplicates removed, order kept. */
export function roleList(source: { role?: unknown; roles?: unknown } | null | undefined): string[] {
  if (!source) return []
  const raw: unknown[] = []
  if (source.role !== undefined && source.role !== null) raw.push(source.role)
  if (Array.isArray(source.roles)) raw.push(...source.roles)
  else if (typeof source.roles === 'string') raw.push(source.roles)
  const seen = new Set<string>()
  const out: string[] = []
  for (const item of raw) {
    if (typeof item !== 'string') continue
    for (const part of item.split(/[\s,]+/)) {
      if (part === '' || seen.has(part)) continue
      seen.add(part)
      out.push(part)
    }
  }
  return out
}

export function realmOfRoles(roles: readonly string[]): Realm {
  return roles.some((r) => ADMIN_ROLES.includes(r)) ? 'ADMIN' : 'BUSINESS'
}

export const REALM_MESSAGES = Object.freeze({
  upgraded: '登录会话已升级，请在本端重新登录',
  otherRealm: '当前登录会话不属于本端，请重新登录',
  adminAccount: '平台管理账号请前往平台管理端登录',
})

/** Undefined when the token (and profile, if given) belong to this client; else the message. */
export function checkTokenRealm(
  token: string,
  profile?: { role?: unknown; roles?: unknown } | null,
): string | undefined {
  const claims = decodeTokenClaims(token)
  if (!claims || claims.clientType === undefined || claims.clientType === null || claims.clientType === '') {
    return REALM_MESSAGES.upgraded
  }
  if (claims.clientType !== CLIENT_REALM) return REALM_MESSAGES.otherRealm
  const roles = roleList(claims as { role?: unknown; roles?: unknown })
  if (roles.length === 0 || realmOfRoles(roles) !== CLIENT_REALM) return REALM_MESSAGES.adminAccount
  if (profile && realmOfRoles(roleList(profile)) !== CLIENT_REALM) return REALM_MESSAGES.adminAccount
  return undefined
}

export class RealmError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'RealmError'
  }
}

export function assertTokenRealm(token: string, profile?: { role?: unknown; roles?: unknown } | null): void {
  const message = checkTokenRealm(token, profile)
  if (message) throw new RealmError(message)
}
