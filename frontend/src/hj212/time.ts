// Date-time texts of the platform: "YYYY-MM-DD HH:mm:ss", local or Beijing time.

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

export const BEIJING_OFFSET_MS = 8 * 3600_000

/** Local time of the machine as "YYYY-MM-DD HH:mm:ss". */
export function formatLocal(date: Date | number): string {
  const d = typeof date === 'number' ? new Date(date) : date
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

/** An instant written in Beijing time as "YYYY-MM-DD HH:mm:ss". */
export function formatBeijing(ms: number): string {
  const d = new Date(ms + BEIJING_OFFSET_MS)
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`
}

const LOCAL_TEXT = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/

/** Parses "YYYY-MM-DD HH:mm[:ss]" as local time; NaN when it is not such a text. */
export function parseLocal(value: string): number {
  const m = LOCAL_TEXT.exec(value.trim())
  if (!m) return NaN
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0)
  return d.getTime()
}

/** Parses "YYYY-MM-DD HH:mm[:ss]" as Beijing time; NaN when it is not such a text. */
export function parseBeijing(value: string): number {
  const m = LOCAL_TEXT.exec(value.trim())
  if (!m) return NaN
  return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0) - BEIJING_OFFSET_MS
}

/** HJ 212 command parameter form "YYYYMMDDHHmmss" of a local time. */
export function hj212Stamp(date: Date | number): string {
  return formatLocal(date).replace(/[- :]/g, '')
}

/** An ISO text or "YYYY-MM-DD HH:mm:ss" shown in Beijing time; the input when it does not parse. */
export function showBeijing(value: unknown): string {
  if (typeof value !== 'string' || !value.trim()) return '—'
  const v = value.trim()
  if (/[zZ]$|[+-]\d{2}:?\d{2}$/.test(v)) {
    const ms = Date.parse(v)
    return Number.isNaN(ms) ? v : formatBeijing(ms)
  }
  return v.replace('T', ' ').slice(0, 19)
}
