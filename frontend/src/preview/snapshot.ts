import { sortedRoles } from '@/shared/identityToken'
import type { SessionSnapshot } from './types'

type Loose = Record<string, unknown>

/** The parts of the user store the snapshot reads. */
export interface SnapshotStore {
  accessToken: string
  sessionVersion: number
  info: Loose
}

export interface SnapshotOptions {
  realm: string
  decodeClaims: (token: string) => Loose | undefined
  serverIdentity: () => string
  now?: () => number
}

export function previewLogicalSession(store: SnapshotStore, realm: string): string | undefined {
  if (realm !== 'ADMIN' && realm !== 'BUSINESS') return undefined
  const version = store.sessionVersion
  if (!Number.isSafeInteger(version) || version < 0) return undefined
  return JSON.stringify([realm, version])
}

function codeText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value)
}

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i])
}

export function previewSessionSnapshot(store: SnapshotStore, options: SnapshotOptions): SessionSnapshot | undefined {
  const now = options.now ?? Date.now
  const logicalSession = previewLogicalSession(store, options.realm)
  if (!logicalSession) return undefined
  const token = store.accessToken
  if (typeof token !== 'string' || token === '') return undefined
  const info = store.info ?? {}
  if (typeof info.userCode !== 'string' || info.userCode === '') return undefined
  if (info.enabled === false || info.isActive === false) return undefined
  const claims = options.decodeClaims(token)
  if (!claims) return undefined
  if (claims.clientType !== options.realm) return undefined
  if (claims.tokenType === 'refresh') return undefined
  const userId = info.id ?? info.userId
  if (typeof userId !== 'number' || !Number.isSafeInteger(userId) || userId <= 0) return undefined
  if (claims.userId !== userId) return undefined
  if (claims.userCode !== info.userCode) return undefined
  if (codeText(claims.platformCode) !== codeText(info.platformCode)) return undefined
  if (codeText(claims.orgCode) !== codeText(info.orgCode)) return undefined
  const roles = sortedRoles(info)
  if (!sameList(sortedRoles(claims), roles)) return undefined
  const exp = claims.exp
  if (typeof exp !== 'number' || !Number.isSafeInteger(exp) || exp * 1000 <= now()) return undefined
  if (!Number.isSafeInteger(store.sessionVersion)) return undefined
  if (typeof info.sessionId !== 'string' || info.sessionId === '' || info.sessionId !== claims.sessionId) return undefined
  let permissions: string[] = []
  if (info.permissions !== undefined) {
    if (!Array.isArray(info.permissions) || !info.permissions.every((p) => typeof p === 'string')) return undefined
    permissions = [...new Set(info.permissions as string[])].sort()
  }
  let server: string
  try {
    server = options.serverIdentity()
  } catch {
    return undefined
  }
  if (typeof server !== 'string' || server === '') return undefined
  const scope = JSON.stringify([
    options.realm,
    server,
    store.sessionVersion,
    userId,
    info.userCode,
    codeText(info.platformCode),
    codeText(info.orgCode),
    roles,
    permissions,
  ])
  return { token, logicalSession, expiresAt: exp * 1000, scope }
}
