type Loose = Record<string, unknown>

export interface UserProfile {
  id: number | string
  userId: number | string
  userCode: string
  userName: string
  realName: string
  avatar: string
  email: string
  phone: string
  department: string
  lastLoginIp: string
  userGender?: unknown
  roles: string[]
  role: string
  permissions: string[]
  buttons: string[]
  enabled?: boolean
  isActive?: boolean
  status?: string
  loginCount: number
  lastLoginTime: string
  sessionId: string
  tokenExpiresIn?: unknown
  organization: Loose
  orgCode: string
  orgName: string
  organizationId: unknown
  platformCode: string
  [key: string]: unknown
}

export const PLATFORM_MISMATCH_MESSAGE = '认证响应中的平台信息不一致，请重新登录'

function obj(value: unknown): Loose | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Loose) : undefined
}

function given(value: unknown): boolean {
  return value !== undefined && value !== null
}

function text(value: unknown): string {
  return given(value) ? String(value) : ''
}

function firstGiven(...values: unknown[]): unknown {
  return values.find(given)
}

function stringList(value: unknown): string[] | undefined {
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === 'string')
  if (typeof value === 'string') return [value]
  return undefined
}

function dedupe(list: string[]): string[] {
  return [...new Set(list)]
}

function isoTime(value: unknown): string {
  if (!given(value) || value === '') return ''
  const date = value instanceof Date ? value : new Date(value as string | number)
  return Number.isNaN(date.getTime()) ? '' : date.toISOString()
}

/** The console's one shape of the user profile, from a login, refresh or profile answer. */
export function normalizeProfile(data: unknown): UserProfile {
  const D = obj(data) ?? {}
  const U = obj(D.user) ?? D
  const O = obj(D.organization) ?? {}

  if (given(D.platformCode) && given(O.platformCode) && D.platformCode !== O.platformCode) {
    throw new Error(PLATFORM_MISMATCH_MESSAGE)
  }

  const id = firstGiven(U.id, U.userId, 0) as number | string
  const roles = dedupe(stringList(D.roles) ?? stringList(U.roles) ?? (given(U.role) ? [String(U.role)] : []))
  const permissions = stringList(D.permissions) ?? stringList(U.permissions) ?? []

  let enabled: boolean | undefined
  if (given(U.enabled)) enabled = Boolean(U.enabled)
  else if (given(U.status)) enabled = U.status === 'ACTIVE'
  const status = enabled === undefined ? (given(U.status) ? String(U.status) : undefined) : enabled ? 'ACTIVE' : 'INACTIVE'
  const session = obj(D.session)

  const profile: UserProfile = {
    id,
    userId: id,
    userCode: text(U.userCode),
    userName: text(firstGiven(U.userName, U.username)),
    realName: text(U.realName),
    avatar: text(U.avatar),
    email: text(U.email),
    phone: text(U.phone),
    department: text(U.department),
    lastLoginIp: text(U.lastLoginIp),
    userGender: U.gender,
    roles,
    role: given(U.role) ? String(U.role) : roles[0] ?? '',
    permissions: [...permissions],
    buttons: [...permissions],
    loginCount: typeof U.loginCount === 'number' ? U.loginCount : 0,
    lastLoginTime: isoTime(U.lastLoginTime),
    sessionId: text(firstGiven(D.sessionId, session?.sessionId)),
    tokenExpiresIn: session?.tokenExpiresIn,
    organization: O,
    orgCode: text(O.orgCode),
    orgName: text(O.orgName),
    organizationId: firstGiven(O.organizationId, 0),
    platformCode: text(firstGiven(D.platformCode, O.platformCode)),
  }
  if (enabled !== undefined) {
    profile.enabled = enabled
    profile.isActive = enabled
  }
  if (status !== undefined) profile.status = status
  return profile
}

export function hasProfileIdentity(info: unknown): boolean {
  const o = obj(info)
  return !!o && (!!o.userId || !!o.username || !!o.userName)
}
