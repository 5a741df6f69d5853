// Labels and tags of notifications: types, priorities, related entities, extra data, status.
import type { NotificationItem } from './api'

export type TagTone = 'primary' | 'success' | 'warning' | 'danger' | 'info'

export interface Tag {
  label: string
  tone: TagTone
}

export const NOTIFICATION_TYPES: Readonly<Record<string, Tag>> = Object.freeze({
  task_generated: { tone: 'primary', label: '巡检生成' },
  task_reminder: { tone: 'warning', label: '巡检提醒' },
  task_urgent: { tone: 'danger', label: '紧急巡检' },
  task_completed: { tone: 'success', label: '巡检完成' },
  approval_request: { tone: 'info', label: '审批申请' },
  approval_completed: { tone: 'success', label: '审批完成' },
  system_announcement: { tone: 'warning', label: '系统公告' },
  personnel_assignment: { tone: 'primary', label: '人员分配' },
  ledger_update: { tone: 'info', label: '台账更新' },
  maintenance_reminder: { tone: 'warning', label: '维护提醒' },
})

export const PRIORITIES: Readonly<Record<string, Tag>> = Object.freeze({
  low: { tone: 'info', label: '低优先级' },
  normal: { tone: 'primary', label: '普通' },
  high: { tone: 'warning', label: '高优先级' },
  urgent: { tone: 'danger', label: '紧急' },
})

export const RELATED_ENTITY_LABELS: Readonly<Record<string, string>> = Object.freeze({
  TASK: '巡检',
  CALIBRATION: '校准记录',
  VERIFICATION: '核查记录',
  COMPARISON: '比对记录',
  MAINTENANCE: '维修记录',
  REAGENT: '试剂更换',
  CONSUMABLE: '易耗品更换',
})

export const EXTRA_KEY_LABELS: Readonly<Record<string, string>> = Object.freeze({
  task_id: '巡检ID',
  approval_id: '审批ID',
  device_name: '设备名称',
  station_code: '站点编码',
  operator: '操作人',
  reason: '原因',
  description: '描述',
})

export function typeTag(code: unknown): Tag {
  const key = typeof code === 'string' ? code : ''
  return NOTIFICATION_TYPES[key] ?? { label: key, tone: 'info' }
}

export function priorityTag(code: unknown): Tag {
  const key = typeof code === 'string' ? code : ''
  return PRIORITIES[key] ?? { label: key, tone: 'primary' }
}

export function relatedEntityLabel(type: unknown): string {
  const key = typeof type === 'string' ? type : ''
  return RELATED_ENTITY_LABELS[key] ?? key
}

/** RESOLVED and CLOSED mark a business matter that has ended. */
export function isBusinessEnded(n: Pick<NotificationItem, 'businessStatus'>): boolean {
  return n.businessStatus === 'RESOLVED' || n.businessStatus === 'CLOSED'
}

/** The extra data as an object, or null when it is absent or not a JSON object. */
export function parseExtraData(text: unknown): Record<string, unknown> | null {
  if (typeof text !== 'string' || text.trim() === '') return null
  try {
    const value = JSON.parse(text)
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null
  } catch {
    return null
  }
}

export function isResourceDeleted(n: Pick<NotificationItem, 'extraData'>): boolean {
  return parseExtraData(n.extraData)?.resourceDeleted === true
}

export function extraEntries(extra: Record<string, unknown> | null): Array<{ key: string; label: string; value: string }> {
  if (!extra) return []
  return Object.entries(extra).map(([key, value]) => ({
    key,
    label: EXTRA_KEY_LABELS[key] ?? key,
    value: value !== null && typeof value === 'object' ? JSON.stringify(value, null, 2) : String(value),
  }))
}

export function statusTag(n: NotificationItem): Tag {
  if (isBusinessEnded(n)) return n.businessStatus === 'CLOSED' ? { label: '业务已关闭', tone: 'info' } : { label: '业务已结束', tone: 'info' }
  if (!n.isRead) return { label: '未读', tone: 'danger' }
  if (n.sendStatus === 'FAILED') return { label: '发送失败', tone: 'danger' }
  if (n.sendStatus === 'PENDING') return { label: '待发送', tone: 'warning' }
  return { label: '已读', tone: 'success' }
}
