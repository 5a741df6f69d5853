// Checks of the service's answers: writes done, ids and counts; the header panel's items.
import type { NotificationItem } from './api'
import { isBusinessEnded } from './vocabulary'

/** A write counts as done only with `code` 200 and `success` not false. */
export function isWriteDone(answer: unknown): boolean {
  if (!answer || typeof answer !== 'object') return false
  const a = answer as { code?: unknown; success?: unknown }
  return Number(a.code) === 200 && a.code !== '' && a.success !== false
}

export function isValidId(id: unknown): id is number {
  return typeof id === 'number' && Number.isSafeInteger(id) && id > 0
}

/** A count from an answer: a non-negative integer, at most `max` when given; else undefined. */
export function checkedCount(value: unknown, max?: number): number | undefined {
  if (typeof value !== 'number' || !Number.isSafeInteger(value) || value < 0) return undefined
  if (max !== undefined && value > max) return undefined
  return value
}

export function badgeLabel(count: number): string {
  return count > 0 ? '通知（' + count + '条未读）' : '通知'
}

/** What the header panel lists: unread, business not ended, at most 10. */
export function panelItems<T extends NotificationItem>(list: readonly T[]): T[] {
  return list.filter((n) => !n.isRead && !isBusinessEnded(n)).slice(0, 10)
}
