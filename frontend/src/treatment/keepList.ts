// The local keep-list: unsaved or unconfirmed entries kept in browser storage per account and
// plant, newest first.

export const KEEP_LIMIT = 50
export const KEEP_PREFIX = 'treatment-entry-v2:'

export interface KeptEntry {
  key: string
  savedAt: number
  payload: unknown
  draft: unknown
  correction: unknown
  reason: string
  originals: unknown
  uncertainCommit: boolean
  uncertainDraft: boolean
  commitRequestId: string
  businessDate: string
  shiftCode: string
}

export interface KeepScope {
  realm: string
  serverStamp: string
  platformCode: string
  orgCode: string
  userCode: string
  stationCode: string
}

export const keepStorageKey = (s: KeepScope): string =>
  KEEP_PREFIX + JSON.stringify([s.realm, s.serverStamp, s.platformCode, s.orgCode, s.userCode]) + ':' + s.stationCode

/** An entry whose last write's outcome is unknown: only this copy says what was sent. */
export const outcomeUnknown = (e: KeptEntry): boolean => e.uncertainCommit || e.uncertainDraft

export type KeepResult =
  | { ok: true; list: KeptEntry[]; dropped: KeptEntry | null }
  /** full of entries whose outcome is unknown: nothing is dropped and this one is not kept */
  | { ok: false; list: KeptEntry[] }

/**
 * Puts an entry first, replacing its own older copy. When the list is full the oldest entry
 * whose outcome is known gives way (and is named, so that the user is told); an entry whose
 * outcome is unknown is never dropped.
 */
export function keepEntry(list: readonly KeptEntry[], entry: KeptEntry): KeepResult {
  const rest = list.filter((e) => e.key !== entry.key)
  if (rest.length < KEEP_LIMIT) return { ok: true, list: [entry, ...rest], dropped: null }
  let victim = -1
  for (let i = rest.length - 1; i >= 0; i--) {
    if (!outcomeUnknown(rest[i])) {
      victim = i
      break
    }
  }
  if (victim < 0) return { ok: false, list: [...list] }
  const dropped = rest[victim]
  return { ok: true, list: [entry, ...rest.filter((_, i) => i !== victim)], dropped }
}

export const forgetEntry = (list: readonly KeptEntry[], key: string): KeptEntry[] => list.filter((e) => e.key !== key)

/** Reads a stored list; anything unreadable counts as empty. */
export function parseKeepList(text: string | null): KeptEntry[] {
  if (!text) return []
  try {
    const v = JSON.parse(text)
    return Array.isArray(v) ? v.filter((e) => e && typeof e === 'object' && typeof e.key === 'string') : []
  } catch {
    return []
  }
}
