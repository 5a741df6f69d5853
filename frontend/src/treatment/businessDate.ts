// The business date: the Beijing date an entry or record belongs to.
import { formatBeijingDate, parseBeijingTime } from '@/shared/beijingTime'

/** Today's work date in Beijing time. */
export const todayBusinessDate = (now: number): string => formatBeijingDate(now)

export interface DatedRecord {
  entryBusinessDate?: string | null
  windowStart?: string | null
  shiftWindowStartAt?: string | null
  observedAt?: string | null
}

/** A record's business date: the server's, else the Beijing date of its window start, shift start or observation. */
export function recordBusinessDate(r: DatedRecord): string {
  if (r.entryBusinessDate) return r.entryBusinessDate
  for (const t of [r.windowStart, r.shiftWindowStartAt, r.observedAt]) {
    const ms = parseBeijingTime(t)
    if (ms !== null) return formatBeijingDate(ms)
  }
  return ''
}
