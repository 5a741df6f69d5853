// Reading the console's session as the binding sees it: a snapshot counts only when it has
// exactly the expected fields, belongs to the current logical session and has not expired.
import type { SessionSnapshot } from './types'

const SNAPSHOT_KEYS = ['expiresAt', 'logicalSession', 'scope', 'token']

export function snapshotKey(snapshot: SessionSnapshot | undefined): string {
  return snapshot ? JSON.stringify([snapshot.token, snapshot.scope, snapshot.logicalSession, snapshot.expiresAt]) : ''
}

/** The logical session the getter names; undefined when it throws or names none. */
export function readLogicalSession(getLogicalSession: () => unknown): string | undefined {
  try {
    const value = getLogicalSession()
    return typeof value === 'string' && value !== '' ? value : undefined
  } catch {
    return undefined
  }
}

export function readSnapshot(
  getSnapshot: () => unknown,
  logicalSession: string | undefined,
  now: number,
): SessionSnapshot | undefined {
  let value: unknown
  try {
    value = getSnapshot()
  } catch {
    return undefined
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined
  const s = value as Record<string, unknown>
  const keys = Object.keys(s).sort()
  if (keys.length !== SNAPSHOT_KEYS.length || !keys.every((k, i) => k === SNAPSHOT_KEYS[i])) return undefined
  if (typeof s.token !== 'string' || s.token === '' || /\s/.test(s.token)) return undefined
  if (typeof s.logicalSession !== 'string' || s.logicalSession === '') return undefined
  if (s.logicalSession !== logicalSession) return undefined
  if (typeof s.scope !== 'string' || s.scope === '') return undefined
  if (typeof s.expiresAt !== 'number' || !Number.isSafeInteger(s.expiresAt) || s.expiresAt <= now) return undefined
  return { token: s.token, logicalSession: s.logicalSession, scope: s.scope, expiresAt: s.expiresAt }
}
