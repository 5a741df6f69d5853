// Alerts, their rules and recipients as the alert page shows and sends them.
import type { Tone } from './flags'

export interface Labelled {
  label: string
  tone: Tone
}

export const ALERT_TYPES: Readonly<Record<string, Labelled>> = Object.freeze({
  THRESHOLD_WARNING: { label: '阈值预警', tone: 'warning' },
  THRESHOLD_EXCEED: { label: '阈值超标', tone: 'danger' },
  DATA_STAGNATION: { label: '数据停滞', tone: 'info' },
  DEVICE_OFFLINE: { label: '设备离线', tone: 'danger' },
  DATA_EXCEPTION: { label: '数据异常', tone: 'danger' },
  DATA_MISSING: { label: '数据缺失', tone: 'warning' },
  PARAM_CHANGE: { label: '参数变更', tone: 'warning' },
  DEVICE_CHANGE: { label: '设备更换', tone: 'danger' },
  DEVICE_ALARM: { label: '设备告警', tone: 'danger' },
})

export const ALERT_STATUS: Readonly<Record<string, Labelled>> = Object.freeze({
  ACTIVE: { label: '活跃', tone: 'danger' },
  ACKNOWLEDGED: { label: '已确认待解除', tone: 'warning' },
  RESOLVED: { label: '已解除', tone: 'success' },
  CLOSED: { label: '已关闭', tone: 'info' },
  IGNORED: { label: '已忽略', tone: 'info' },
})

export const ALERT_LEVELS: Readonly<Record<string, Labelled>> = Object.freeze({
  WARNING: { label: '预警', tone: 'warning' },
  ALERT: { label: '告警', tone: 'danger' },
})

const labelOf = (table: Readonly<Record<string, Labelled>>, value: unknown): Labelled =>
  table[String(value)] ?? { label: value === undefined || value === null || value === '' ? '—' : String(value), tone: 'info' }

export const alertTypeOf = (v: unknown) => labelOf(ALERT_TYPES, v)
export const alertStatusOf = (v: unknown) => labelOf(ALERT_STATUS, v)
export const alertLevelOf = (v: unknown) => labelOf(ALERT_LEVELS, v)

export interface AlertRecord {
  id: number | string
  ruleId?: number | null
  mnNumber?: string
  monitoringFactors?: string
  factorName?: string
  alertType?: string
  alertLevel?: string
  actualValue?: number | string | null
  thresholdValue?: number | string | null
  status?: string
  message?: string
  requireManualConfirm?: boolean
  isAcknowledged?: boolean
  createdAt?: string
  [key: string]: unknown
}

export const isOpenAlert = (a: AlertRecord) => a.status === 'ACTIVE' || a.status === 'ACKNOWLEDGED'
export const awaitsConfirmation = (a: AlertRecord) => a.requireManualConfirm === true && a.isAcknowledged !== true

export function alertFigures(alerts: readonly AlertRecord[]) {
  const open = alerts.filter(isOpenAlert)
  return {
    open: open.length,
    unconfirmed: alerts.filter(awaitsConfirmation).length,
    warning: alerts.filter((a) => a.alertLevel === 'WARNING').length,
    alert: alerts.filter((a) => a.alertLevel === 'ALERT').length,
  }
}

export interface AccessStation {
  stationCode: string
  stationName: string
}

export interface AlertFilter {
  level: string
  pendingOnly: boolean
  keyword: string
}

export function filterAlerts(
  alerts: readonly AlertRecord[],
  filter: AlertFilter,
  stationByMn: ReadonlyMap<string, AccessStation>,
): AlertRecord[] {
  const keyword = filter.keyword.trim().toLowerCase()
  return alerts.filter((a) => {
    if (filter.level && a.alertLevel !== filter.level) return false
    if (filter.pendingOnly && !awaitsConfirmation(a)) return false
    if (!keyword) return true
    const station = stationByMn.get(String(a.mnNumber ?? ''))
    // the factor is what a user reads first in the row, so it is searched too
    return [a.mnNumber, a.message, station?.stationName, station?.stationCode, a.monitoringFactors, a.factorName].some(
      (t) => typeof t === 'string' && t.toLowerCase().includes(keyword),
    )
  })
}

export function isFilterActive(filter: AlertFilter): boolean {
  return Boolean(filter.level) || filter.pendingOnly || filter.keyword.trim() !== ''
}

/** The list's empty text: no open alerts at all, or none that pass the filter. */
export function openAlertsEmptyText(filter: AlertFilter): string {
  return isFilterActive(filter) ? '没有符合筛选条件的告警' : '暂无未解除告警'
}

export const ALERT_TABS = ['records', 'history', 'switches', 'rules'] as const
export type AlertTab = (typeof ALERT_TABS)[number]

export function tabFromQuery(value: unknown): AlertTab {
  return (ALERT_TABS as readonly string[]).includes(String(value)) ? (value as AlertTab) : 'records'
}

/** The deep-linked alert id: digits only. */
export function alertIdFromQuery(value: unknown): string | null {
  const v = Array.isArray(value) ? value[0] : value
  return typeof v === 'string' && /^\d+$/.test(v) ? v : null
}

export interface HistoryFilter {
  keyword: string
  stationCode: string
  status: string
  level: string
  createdRange: [string, string] | null
}

export function historyParams(filter: HistoryFilter, page: number, size: number): Record<string, unknown> {
  const params: Record<string, unknown> = { page: page - 1, size }
  const keyword = filter.keyword.trim()
  if (keyword) params.keyword = keyword
  if (filter.stationCode) params.stationCode = filter.stationCode
  if (filter.status) params.status = filter.status
  if (filter.level) params.level = filter.level
  if (filter.createdRange?.[0]) params.createdFrom = filter.createdRange[0]
  if (filter.createdRange?.[1]) params.createdTo = filter.createdRange[1]
  return params
}

// ---- station switch --------------------------------------------------------------------

export function switchHint(record: { alert?: { enabled?: boolean } | null; access?: { allowed?: boolean; reason?: string } | null }): string {
  if (record.alert?.enabled !== true) return '已停止预警与通知'
  const access = record.access
  const accepted = !!access && access.allowed !== false && access.reason === 'ACTIVE'
  return accepted ? '按已启用规则及系统检测执行' : '待接入资格生效'
}

// ---- rules -------------------------------------------------------------------------------

export interface AlertRule {
  id?: number | string
  stationCode: string
  deviceCode: string
  mnNumber: string
  monitoringFactors: string
  dataType: string
  thresholdValue: number | null
  thresholdLowerValue: number | null
  warningPercent: number | null
  alertLevel: string
  useDefaultRecipients: boolean
  isEnabled: boolean
  requireManualConfirm: boolean
  spikeEnabled: boolean
  spikeMultiplier: number | null
  spikeAbsoluteThreshold: number | null
  spikeExcludeStart: string
  spikeExcludeEnd: string
  stagnationHours: number
  description: string
  [key: string]: unknown
}

export const RULE_DATA_TYPES = [
  { value: 'REALTIME', label: '实时数据' },
  { value: 'MINUTE', label: '分钟数据' },
  { value: 'HOURLY', label: '小时数据' },
  { value: 'DAILY', label: '日数据' },
]

export function newRule(): AlertRule {
  return {
    stationCode: '', deviceCode: '', mnNumber: '', monitoringFactors: '', dataType: 'REALTIME',
    thresholdValue: 0, thresholdLowerValue: null, warningPercent: 80, alertLevel: 'WARNING',
    useDefaultRecipients: true, isEnabled: true, requireManualConfirm: true, spikeEnabled: true,
    spikeMultiplier: null, spikeAbsoluteThreshold: null, spikeExcludeStart: '', spikeExcludeEnd: '',
    stagnationHours: 6, description: '',
  }
}

/** Half-hour times of day, "00:00" to "23:30". */
export const HALF_HOURS: readonly string[] = Object.freeze(
  Array.from({ length: 48 }, (_, i) => `${String(Math.floor(i / 2)).padStart(2, '0')}:${i % 2 ? '30' : '00'}`),
)

export const isGlobalRule = (rule: { mnNumber?: unknown }) => typeof rule.mnNumber !== 'string' || rule.mnNumber.trim() === ''

export function ruleScopeCounts(rules: readonly { mnNumber?: unknown }[]) {
  const global = rules.filter(isGlobalRule).length
  return { all: rules.length, global, station: rules.length - global }
}

export const STATION_RULE_ONLY = '企业端仅可配置本站点告警规则，请选择站点和有效 MN'

/** The first message that stops saving a rule, or ''. `stationMns` are the MNs bound to the chosen station. */
export function validateRule(rule: AlertRule, stationMns: readonly string[]): string {
  if (!rule.stationCode) return '请选择站点'
  if (!rule.mnNumber || !stationMns.includes(rule.mnNumber)) return '请选择当前站点有效的 MN 绑定'
  if (!rule.deviceCode) return '请选择设备'
  if (!rule.monitoringFactors) return '请选择监测因子'
  if (!rule.dataType) return '请选择数据类型'
  if (rule.thresholdValue === null || rule.thresholdValue === undefined || Number.isNaN(rule.thresholdValue)) return '请输入上限'
  if (rule.warningPercent === null || rule.warningPercent === undefined || Number.isNaN(rule.warningPercent)) return '请输入预警百分比'
  if (!rule.alertLevel) return '请选择告警级别'
  return ''
}

// ---- recipients ---------------------------------------------------------------------------

export const RECIPIENT_TYPES = [
  { value: 'USER', label: '指定用户' },
  { value: 'ROLE', label: '站点角色' },
  { value: 'ALL', label: '所有人员' },
]

export const RECIPIENT_ROLES = [
  { value: 'ROLE_OPERATOR', label: '运维工程师' },
  { value: 'ROLE_STATION_MANAGER', label: '站点负责人' },
  { value: 'ROLE_ENTERPRISE_MANAGER', label: '企业负责人' },
]

export const CHANNELS = [
  { value: 'SYSTEM', label: '系统通知' },
  { value: 'EMAIL', label: '邮件' },
  { value: 'SMS', label: '短信' },
  { value: 'WECHAT', label: '微信' },
]

/** The channels of a recipient, stored as the JSON text of a list. */
export function parseChannels(value: unknown): string[] {
  if (Array.isArray(value)) return value.filter((v): v is string => typeof v === 'string')
  if (typeof value !== 'string' || !value.trim()) return []
  try {
    const parsed = JSON.parse(value)
    return Array.isArray(parsed) ? parsed.filter((v): v is string => typeof v === 'string') : []
  } catch {
    return []
  }
}

export function recipientLabel(r: Record<string, unknown>): string {
  if (r.recipientType === 'USER') {
    const code = typeof r.recipientCode === 'string' ? r.recipientCode.trim() : ''
    return code || `旧 ID ${String(r.recipientId ?? '')}（需重配）`
  }
  if (r.recipientType === 'ROLE') return RECIPIENT_ROLES.find((x) => x.value === r.recipientRole)?.label ?? String(r.recipientRole ?? '')
  if (r.recipientType === 'ALL') return '所有人员'
  return String(r.recipientType ?? '')
}

export interface RecipientForm {
  recipientType: string
  recipientCode: string
  recipientRole: string
  priority: number
  channels: string[]
}

export function validateRecipient(form: RecipientForm, offered: readonly string[]): string {
  if (!form.recipientType) return '请选择接收人类型'
  if (form.recipientType === 'USER' && !form.recipientCode.trim()) return '请输入用户编码'
  if (form.recipientType === 'ROLE' && !form.recipientRole) return '请选择角色'
  if (!form.channels.some((c) => offered.includes(c))) return '请至少选择一种通知渠道'
  return ''
}

export function recipientBody(form: RecipientForm, offered: readonly string[]): Record<string, unknown> {
  const body: Record<string, unknown> = {
    recipientType: form.recipientType,
    priority: Math.trunc(Number(form.priority) || 0),
    notificationChannels: JSON.stringify(form.channels.filter((c) => offered.includes(c))),
    isEnabled: true,
  }
  if (form.recipientType === 'USER') body.recipientCode = form.recipientCode.trim()
  if (form.recipientType === 'ROLE') body.recipientRole = form.recipientRole
  return body
}
