// The date pickers and the HJ 212 command parameters speak the machine's local time;
// server times are Beijing time (@/shared/beijingTime).

const pad = (n: number, width = 2) => String(n).padStart(width, '0')

/** Local time of the machine as "YYYY-MM-DD HH:mm:ss". */
export function formatLocal(date: Date | number): string {
  const d = typeof date === 'number' ? new Date(date) : date
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`
}

const LOCAL_TEXT = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/

/** Parses "YYYY-MM-DD HH:mm[:ss]" as local time; NaN when it is not such a text. */
export function parseLocal(value: string): number {
  const m = LOCAL_TEXT.exec(value.trim())
  if (!m) return NaN
  const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0)
  return d.getTime()
}

/** HJ 212 command parameter form "YYYYMMDDHHmmss" of a local time. */
export function hj212Stamp(date: Date | number): string {
  return formatLocal(date).replace(/[- :]/g, '')
}
