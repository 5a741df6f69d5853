// Station presence: writing a ledger needs a valid check-in at the station concerned.
import { parseBeijingTime } from '@/shared/beijingTime'

export const PRESENCE_WINDOW_MINUTES = 360
export const PRESENCE_REFRESH_MS = 30_000
export const PRESENCE_STALE_MS = 45_000

export const READ_ONLY_NOTICE = '非在站仅可查看台账，请在对应站点打卡进站；补录同样需要在站'

/** The server's check-in state as read. */
export interface CheckInStatus {
  checkedIn: boolean
  checkInTime: string | null
  stationCode: string | null
}

/** One reading of the check-in state, with when and for which login token it was taken. */
export interface PresenceReading {
  status: CheckInStatus
  readAt: number
  token: string
}

export interface Presence {
  present: boolean
  /** the station the user is present at, when present */
  stationCode: string
}

const ABSENT: Presence = Object.freeze({ present: false, stationCode: '' })

/** Reads an answer of the check-in state; anything else counts as not checked in. */
export function checkInStatusOf(data: unknown): CheckInStatus {
  const o = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {}
  return {
    checkedIn: o.checkedIn === true,
    checkInTime: typeof o.checkInTime === 'string' ? o.checkInTime : null,
    stationCode: typeof o.stationCode === 'string' && o.stationCode.trim() ? o.stationCode.trim() : null,
  }
}

/**
 * Presence from a reading: the check-in counts for 360 minutes from its time, a time in the
 * future does not count, and a reading older than 45 s or taken under another login token
 * counts as not present.
 */
export function presenceOf(reading: PresenceReading | null, now: number, currentToken: string): Presence {
  if (!reading || !currentToken || reading.token !== currentToken) return ABSENT
  if (now - reading.readAt > PRESENCE_STALE_MS || now < reading.readAt) return ABSENT
  const { checkedIn, checkInTime, stationCode } = reading.status
  if (!checkedIn || !stationCode) return ABSENT
  const at = parseBeijingTime(checkInTime)
  if (at === null || at > now) return ABSENT
  if (now - at >= PRESENCE_WINDOW_MINUTES * 60_000) return ABSENT
  return { present: true, stationCode }
}

/** The stations a write concerns, from one code or a list. */
export function stationsOf(target: string | readonly (string | null | undefined)[] | null | undefined): string[] {
  const list = Array.isArray(target) ? target : [target]
  return list.map((s) => (typeof s === 'string' ? s.trim() : ''))
}

/** A write is allowed only for the checked-in station; for several, only when all are that station. */
export function mayWrite(presence: Presence, target: string | readonly (string | null | undefined)[] | null | undefined): boolean {
  if (!presence.present) return false
  const codes = stationsOf(target)
  return codes.length > 0 && codes.every((c) => c !== '' && c === presence.stationCode)
}
