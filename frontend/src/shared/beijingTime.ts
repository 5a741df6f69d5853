// The platform writes its times in Beijing time (UTC+8, no daylight saving). A text
// without a zone is read as Beijing time, so it names the same instant whatever zone
// the window runs in; a text with a zone is read as such.

export const BEIJING_OFFSET_MS = 8 * 3600_000
const DAY_MS = 86_400_000

const TIME_TEXT =
  /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|([+-])(\d{2}):?(\d{2}))?$/

const daysIn = (year: number, month: number) => new Date(Date.UTC(year, month, 0)).getUTCDate()
const pad = (n: number, width = 2) => String(n).padStart(width, '0')

/**
 * Milliseconds since 1970 of a server time "YYYY-MM-DD HH:mm[:ss[.fraction]][zone]";
 * null when the text is not such a time or names a day or hour that does not exist.
 */
export function parseBeijingTime(value: unknown): number | null {
  if (typeof value !== 'string') return null
  const m = TIME_TEXT.exec(value.trim())
  if (!m) return null
  const [year, month, day, hour, minute] = [1, 2, 3, 4, 5].map((i) => Number(m[i]))
  const second = m[6] ? Number(m[6]) : 0
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null
  if (hour > 23 || minute > 59 || second > 59) return null
  const millis = m[7] ? Number(m[7].slice(0, 3).padEnd(3, '0')) : 0
  let offset = BEIJING_OFFSET_MS
  if (m[8] === 'Z') offset = 0
  else if (m[8]) {
    const zh = Number(m[10])
    const zm = Number(m[11])
    if (zh > 23 || zm > 59) return null
    offset = (m[9] === '-' ? -1 : 1) * (zh * 60 + zm) * 60_000
  }
  return Date.UTC(year, month - 1, day, hour, minute, second, millis) - offset
}

export interface BeijingFields {
  year: number
  month: number
  day: number
  hour: number
  minute: number
  second: number
  millisecond: number
  /** 0 for Sunday. */
  weekday: number
}

/** Calendar fields of an instant in Beijing time. */
export function beijingFields(ms: number): BeijingFields {
  const d = new Date(ms + BEIJING_OFFSET_MS)
  return {
    year: d.getUTCFullYear(),
    month: d.getUTCMonth() + 1,
    day: d.getUTCDate(),
    hour: d.getUTCHours(),
    minute: d.getUTCMinutes(),
    second: d.getUTCSeconds(),
    millisecond: d.getUTCMilliseconds(),
    weekday: d.getUTCDay(),
  }
}

/** The Beijing date of an instant, "YYYY-MM-DD". */
export function formatBeijingDate(ms: number): string {
  const f = beijingFields(ms)
  return `${f.year}-${pad(f.month)}-${pad(f.day)}`
}

/** "HH:mm" of an instant in Beijing time. */
export function formatBeijingHourMinute(ms: number): string {
  const f = beijingFields(ms)
  return `${pad(f.hour)}:${pad(f.minute)}`
}

/**
 * An instant as the platform writes it, "YYYY-MM-DD HH:mm:ss" in Beijing time; with
 * `millis`, ".mmm" follows when the milliseconds are not zero.
 */
export function formatBeijing(ms: number, options: { millis?: boolean } = {}): string {
  const f = beijingFields(ms)
  const text = `${formatBeijingDate(ms)} ${pad(f.hour)}:${pad(f.minute)}:${pad(f.second)}`
  return options.millis && f.millisecond ? `${text}.${pad(f.millisecond, 3)}` : text
}

/** A server time shown in Beijing time; `empty` for no text, the text itself when it is no time. */
export function showBeijing(value: unknown, empty = '—'): string {
  if (typeof value !== 'string' || !value.trim()) return empty
  const ms = parseBeijingTime(value)
  return ms === null ? value.trim() : formatBeijing(ms)
}

/** Whole days from one Beijing date "YYYY-MM-DD" to another. */
export function daysBetween(from: string, to: string): number {
  return Math.round((Date.parse(to + 'T00:00:00Z') - Date.parse(from + 'T00:00:00Z')) / DAY_MS)
}

/** Whether two instants fall on the same Beijing day. */
export function sameBeijingDay(a: number, b: number): boolean {
  return formatBeijingDate(a) === formatBeijingDate(b)
}

const WEEKDAYS = ['日', '一', '二', '三', '四', '五', '六']

/** A day in Beijing time with its weekday, "2026年12月5日 星期六". */
export function beijingDayText(ms: number): string {
  const f = beijingFields(ms)
  return `${f.year}年${f.month}月${f.day}日 星期${WEEKDAYS[f.weekday]}`
}

/**
 * The Date a date picker (which renders in the computer's zone) shows as this
 * instant's Beijing wall time, for handing platform times to such a picker.
 */
export function beijingWallDate(ms: number): Date {
  const f = beijingFields(ms)
  return new Date(f.year, f.month - 1, f.day, f.hour, f.minute, f.second)
}

/** An instant as ISO 8601 text with the Beijing offset, "YYYY-MM-DDTHH:mm:ss+08:00". */
export function formatBeijingIso(ms: number): string {
  return formatBeijing(ms).replace(' ', 'T') + '+08:00'
}
