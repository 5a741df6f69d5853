// Where opening a notification leads, and the texts of its source and failures.
import type { NotificationItem } from './api'
import { isResourceDeleted } from './vocabulary'

const ENTITY_PATHS: Readonly<Record<string, string>> = Object.freeze({
  APPROVAL: '/approvals/detail/',
  CALIBRATION: '/ledger/calibration/detail/',
  VERIFICATION: '/ledger/verification/detail/',
  MAINTENANCE: '/ledger/maintenance/detail/',
  ALARM: '/monitoring/alarms/detail/',
})

export type OpenTarget =
  | { kind: 'deleted' }
  | { kind: 'navigate'; path: string; query?: Record<string, string> }
  | { kind: 'detail' }

const hasEntityId = (id: unknown) => id !== null && id !== undefined && String(id) !== ''

/** Where opening a notification leads. */
export function openTarget(n: NotificationItem): OpenTarget {
  if (isResourceDeleted(n)) return { kind: 'deleted' }
  if (typeof n.linkUrl === 'string' && n.linkUrl.trim() !== '') return { kind: 'navigate', path: n.linkUrl.trim() }
  const type = n.relatedEntityType ?? ''
  if (hasEntityId(n.relatedEntityId)) {
    const id = String(n.relatedEntityId)
    if (type === 'TASK') return { kind: 'navigate', path: '/operations', query: { taskId: id, openDetail: 'true' } }
    const base = ENTITY_PATHS[type]
    if (base) return { kind: 'navigate', path: base + encodeURIComponent(id) }
  }
  return { kind: 'detail' }
}

const JUMP_LABELS: Readonly<Record<string, string>> = Object.freeze({
  TASK: '查看巡检',
  APPROVAL: '查看审批',
  CALIBRATION: '查看校准记录',
  VERIFICATION: '查看核查记录',
  MAINTENANCE: '查看维修记录',
  ALARM: '查看告警',
})

/** The drawer's jump button text, or null when there is nowhere to go. */
export function jumpLabel(n: NotificationItem): string | null {
  if (isResourceDeleted(n)) return null
  if (typeof n.linkUrl === 'string' && n.linkUrl.trim() !== '') return '查看详情'
  const type = n.relatedEntityType ?? ''
  return hasEntityId(n.relatedEntityId) ? JUMP_LABELS[type] ?? null : null
}

/** Session storage entries written before leaving for a notification's target. */
export function sourceEntries(n: NotificationItem): Array<[string, string]> {
  return [
    ['notification_source_id', String(n.id)],
    ['notification_source_type', n.relatedEntityType ? String(n.relatedEntityType) : 'unknown'],
    ['notification_source_entity_id', hasEntityId(n.relatedEntityId) ? String(n.relatedEntityId) : ''],
  ]
}

/** A 404 in the error's code, status, response status or envelope code. */
export function isNotFoundError(error: unknown): boolean {
  if (!error || typeof error !== 'object') return false
  const e = error as { code?: unknown; status?: unknown; response?: { status?: unknown; data?: { code?: unknown } } }
  return [e.code, e.status, e.response?.status, e.response?.data?.code].some((v) => Number(v) === 404)
}

export function errorMessage(error: unknown, fallback: string): string {
  const message = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined
  return typeof message === 'string' && message.trim() !== '' ? message : fallback
}
