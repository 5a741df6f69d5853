// Notification vocabulary, time texts, answer checks and preference checks.
// Everything here is free of components and HTTP so that it can be tested alone.
import { beijingFields, formatBeijingDate, formatBeijingHourMinute, parseBeijingTime, sameBeijingDay } from '@/shared/beijingTime'

export type TagTone = 'primary' | 'success' | 'warning' | 'danger' | 'info'

export interface NotificationItem {
  id: number
  title?: string | null
  content?: string | null
  notificationType?: string | null
  priority?: string | null
  isRead?: boolean
  readTime?: string | null
  createTime?: string | null
  scheduledTime?: string | null
  expiryTime?: string | null
  senderUserName?: string | null
  receiverUserName?: string | null
  stationCode?: string | null
  relatedEntityType?: string | null
  relatedEntityId?: number | string | null
  linkUrl?: string | null
  businessStatus?: string | null
  sendStatus?: string | null
  extraData?: string | null
  [key: string]: unknown
}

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

// ---- times -------------------------------------------------------------------------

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

// ---- answers and counts ----------------------------------------------------------------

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

// ---- opening a notification ---------------------------------------------------------------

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

// ---- preferences ------------------------------------------------------------------------------

export const CHANNELS: Readonly<Record<string, string>> = Object.freeze({
  SYSTEM: '站内通知',
  EMAIL: '邮件',
  SMS: '短信',
  WECHAT: '微信',
})

export const SWITCHES = [
  'enabled',
  'taskEnabled',
  'approvalEnabled',
  'contractEnabled',
  'stationEnabled',
  'alarmEnabled',
  'systemEnabled',
] as const
export type SwitchKey = (typeof SWITCHES)[number]

export const SWITCH_LABELS: Readonly<Record<SwitchKey, string>> = Object.freeze({
  enabled: '接收通知',
  taskEnabled: '任务通知',
  approvalEnabled: '审批通知',
  contractEnabled: '合同通知',
  stationEnabled: '站点通知',
  alarmEnabled: '告警通知',
  systemEnabled: '系统通知',
})

export interface PreferenceForm {
  switches: Record<SwitchKey, boolean>
  channels: string[]
  emailQuietEnabled: boolean
  startHour: number
  endHour: number
}

export class PreferenceFormatError extends Error {}

const refuse = (message: string): never => {
  throw new PreferenceFormatError(message)
}

/** The available channels: a list of known channel codes. */
export function checkChannels(value: unknown): string[] {
  if (!Array.isArray(value) || !value.every((c) => typeof c === 'string' && c in CHANNELS)) refuse('通知渠道能力格式错误')
  return [...new Set(value as string[])]
}

/** The stored channel list: a JSON array of texts, or a comma-separated text. */
function storedChannels(value: unknown): string[] {
  if (typeof value !== 'string') return refuse('通知渠道设置格式错误')
  const text = value.trim()
  if (text.startsWith('[')) {
    let list: unknown
    try {
      list = JSON.parse(text)
    } catch {
      return refuse('通知渠道设置格式错误')
    }
    if (!Array.isArray(list) || !list.every((c) => typeof c === 'string')) return refuse('通知渠道设置格式错误')
    return list as string[]
  }
  return text === '' ? [] : text.split(',')
}

const isHour = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 23

/** Checks a preferences answer for the given user and turns it into the form. */
export function readPreferences(data: unknown, userCode: string, available: readonly string[]): PreferenceForm {
  if (!data || typeof data !== 'object' || Array.isArray(data)) refuse('通知偏好格式错误')
  const d = data as Record<string, unknown>
  if (d.userCode !== userCode) refuse('通知偏好所属用户不一致，请重新加载')
  const switches = {} as Record<SwitchKey, boolean>
  for (const key of SWITCHES) {
    if (typeof d[key] !== 'boolean') refuse('通知开关格式错误')
    switches[key] = d[key] as boolean
  }
  const raw = storedChannels(d.enabledChannels)
  const start = d.emailQuietStartHour
  const end = d.emailQuietEndHour
  const bothNull = (start === null || start === undefined) && (end === null || end === undefined)
  if (!bothNull && !(isHour(start) && isHour(end))) refuse('邮件免打扰时段格式错误')
  // An empty stored list means every available channel; "NONE" and unknown codes drop out.
  const cleaned = raw.map((c) => c.trim().toUpperCase()).filter((c) => available.includes(c))
  const channels = raw.length === 0 ? [...available] : [...new Set(cleaned)]
  return {
    switches,
    channels,
    emailQuietEnabled: d.emailQuietEnabled === true,
    startHour: bothNull ? 22 : (start as number),
    endHour: bothNull ? 8 : (end as number),
  }
}

/** The body of a save; refuses equal quiet hours. */
export function preferenceBody(form: PreferenceForm, available: readonly string[]): Record<string, unknown> {
  if (form.emailQuietEnabled && form.startHour === form.endHour) throw new PreferenceFormatError('开始与结束时间不能相同')
  const chosen = available.filter((c) => form.channels.includes(c))
  const body: Record<string, unknown> = { ...form.switches }
  body.enabledChannels = JSON.stringify(chosen.length > 0 ? chosen : ['NONE'])
  body.emailQuietEnabled = form.emailQuietEnabled
  if (form.emailQuietEnabled) {
    body.emailQuietStartHour = form.startHour
    body.emailQuietEndHour = form.endHour
  }
  return body
}

export const hourText = (h: number) => String(h).padStart(2, '0') + ':00'
