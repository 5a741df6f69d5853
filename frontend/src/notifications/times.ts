// How a notification's time is shown: in the header panel and in the list.
import { beijingFields, formatBeijingDate, formatBeijingHourMinute, parseBeijingTime, sameBeijingDay } from '@/shared/beijingTime'

/** Header panel time: today the time, within 48 hours "昨天 " + time, this year month-day and time, else as sent. */
export function panelTime(text: unknown, now: Date = new Date()): string {
  const sent = typeof text === 'string' ? text : ''
  const at = parseBeijingTime(text)
  if (at === null) return sent
  if (sameBeijingDay(at, now.getTime())) return formatBeijingHourMinute(at)
  const age = now.getTime() - at
  if (age >= 0 && age < 48 * 3600_000) return '昨天 ' + formatBeijingHourMinute(at)
  if (beijingFields(at).year === beijingFields(now.getTime()).year) return formatBeijingDate(at).slice(5) + ' ' + formatBeijingHourMinute(at)
  return sent
}

/** List time: "刚刚", N分钟前, N小时前, N天前. */
export function relativeTime(text: unknown, now: Date = new Date()): string {
  const at = parseBeijingTime(text)
  if (at === null) return typeof text === 'string' ? text : ''
  const minutes = Math.floor((now.getTime() - at) / 60_000)
  if (minutes < 1) return '刚刚'
  if (minutes < 60) return minutes + '分钟前'
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return hours + '小时前'
  return Math.floor(hours / 24) + '天前'
}
