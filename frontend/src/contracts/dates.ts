// Contract days are Beijing calendar days; the server keeps instants.
import { BEIJING_OFFSET_MS, formatBeijingDate, parseBeijingTime } from '@/shared/beijingTime'
import { serviceEndDate } from '@/home/cards'

const DAY_MS = 86_400_000

export class DateError extends Error {}

function dayStart(day: unknown, empty: string, invalid: string): number {
  if (typeof day !== 'string' || !day.trim()) throw new DateError(empty)
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day.trim())
  if (!m) throw new DateError(invalid)
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])]
  const utc = Date.UTC(y, mo - 1, d)
  const back = new Date(utc)
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== mo - 1 || back.getUTCDate() !== d) throw new DateError(invalid)
  return utc - BEIJING_OFFSET_MS
}

const instantText = (ms: number) => new Date(ms).toISOString().replace('.000Z', 'Z')

/** A start day as the instant of Beijing midnight at its start. */
export function startDayInstant(day: unknown): string {
  return instantText(dayStart(day, '请选择开始日期', '开始日期无效'))
}

/** An end day (inclusive) as the instant of Beijing midnight at its end. */
export function endDayInstant(day: unknown): string {
  return instantText(dayStart(day, '请选择续签到期日', '续签到期日无效') + DAY_MS)
}

export { serviceEndDate }

/** The start of a period as its Beijing day. */
export function startDay(value: unknown): string | null {
  const ms = parseBeijingTime(value)
  return ms === null ? null : formatBeijingDate(ms)
}

/** "{start} 至 {end}", a missing day as "长期". */
export function periodLabel(period: { startDate?: unknown; endDate?: unknown }): string {
  return `${startDay(period.startDate) ?? '长期'} 至 ${serviceEndDate(period.endDate) ?? '长期'}`
}

/** The state of a service period at an instant. */
export function periodState(period: { contractStatus?: unknown; isActive?: unknown; startDate?: unknown; endDate?: unknown }, now: number): string {
  if (period.contractStatus === 'TERMINATED') return '已终止'
  const start = parseBeijingTime(period.startDate)
  const end = parseBeijingTime(period.endDate)
  if (start !== null && now < start) return '待生效'
  if (end !== null && now >= end) return '已结束'
  if (period.isActive === true) return '服务中'
  return '已结束'
}
