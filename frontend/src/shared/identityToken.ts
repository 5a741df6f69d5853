// Who a request speaks for. A load or action remembers the token it started under;
// an answer that comes back under another one belongs to somebody else (another
// user, organisation, role set, session or server) and is dropped.

/** The profile fields an identity is made of. */
export interface IdentityInfo {
  id?: unknown
  userId?: unknown
  userCode?: unknown
  platformCode?: unknown
  orgCode?: unknown
  role?: unknown
  roles?: unknown
  permissions?: unknown
  enabled?: unknown
  isActive?: unknown
}

export interface IdentitySource {
  realm: string
  /** The server stamp of the connection; throws while the connection is paused. */
  serverStamp: () => string
  sessionVersion: number
  signedIn: boolean
  info: IdentityInfo | null | undefined
}

/** Role values of one side: `role` and `roles`, texts split at commas and blanks, distinct, sorted. */
export function sortedRoles(source: { role?: unknown; roles?: unknown }): string[] {
  const raw: unknown[] = []
  for (const value of [source.role, source.roles]) {
    if (Array.isArray(value)) raw.push(...value)
    else if (value !== undefined && value !== null) raw.push(value)
  }
  const parts = new Set<string>()
  for (const item of raw) {
    if (typeof item !== 'string') continue
    for (const part of item.split(/[\s,]+/)) if (part) parts.add(part)
  }
  return [...parts].sort()
}

const codeText = (value: unknown) => (value === undefined || value === null ? '' : String(value))

function server(stamp: () => string): string {
  try {
    return stamp()
  } catch {
    // A paused connection is an identity of its own: nothing started before it still counts.
    return '#paused'
  }
}

export function identityToken(source: IdentitySource): string {
  const info = source.info ?? {}
  const permissions = Array.isArray(info.permissions)
    ? [...new Set(info.permissions.filter((p): p is string => typeof p === 'string'))].sort()
    : []
  return JSON.stringify([
    source.realm,
    server(source.serverStamp),
    source.sessionVersion,
    source.signedIn,
    info.id ?? info.userId ?? null,
    codeText(info.userCode),
    codeText(info.platformCode),
    codeText(info.orgCode),
    sortedRoles(info),
    permissions,
    info.enabled !== false && info.isActive !== false,
  ])
}
