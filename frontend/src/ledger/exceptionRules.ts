import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'
import { EXCEPTION_TYPES } from './vocabulary'

export interface ExceptionInput {
  stationCode: string
  deviceCode: string
  exceptionType: string
  exceptionLevel: string
  description: string
  exceptionTime: string
  remarks: string
}

export function isDataRelated(type: unknown): boolean {
  return EXCEPTION_TYPES.some((t) => t.value === type && t.dataRelated)
}

/** The first problem of the exception form, or "". */
export function exceptionProblem(x: ExceptionInput): string {
  if (!x.stationCode) return '请选择站点'
  if (!x.deviceCode) return '请选择设备'
  if (!x.exceptionType) return '请选择异常类型'
  if (!x.exceptionLevel) return '请选择异常等级'
  if (!x.description.trim()) return '请输入异常描述'
  if ([...x.description.trim()].length < 10) return '异常描述至少需要10个字符'
  if (!x.exceptionTime) return '请选择异常发生时间'
  if ([...x.remarks].length > 1000) return '备注不能超过1000个字符'
  return ''
}

/** Changing to a type that is not data-related clears the value, standard value and unit. */
export function withType<T extends { exceptionType: string; exceptionValue: unknown; standardValue: unknown; unit: string }>(form: T, type: string): T {
  return isDataRelated(type) ? { ...form, exceptionType: type } : { ...form, exceptionType: type, exceptionValue: null, standardValue: null, unit: '' }
}

/** The list's figures: total, resolved, pending and critical. */
export function exceptionFigures(rows: readonly { status?: unknown; exceptionLevel?: unknown }[]) {
  return {
    total: rows.length,
    resolved: rows.filter((r) => r.status === 'RESOLVED' || r.status === 'COMPLETED').length,
    pending: rows.filter((r) => r.status === 'PENDING').length,
    critical: rows.filter((r) => r.exceptionLevel === 'CRITICAL' || r.exceptionLevel === 'HIGH').length,
  }
}

/** Who the record names as its author: the full name, else the login name, else "当前用户". */
export function currentUserName(info: { realName?: unknown; userName?: unknown }): string {
  const pick = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : '')
  return pick(info.realName) || pick(info.userName) || '当前用户'
}

// Which exception an alert becomes. Warnings and parameter changes only remind: they never
// open an exception record.
const TYPE_OF_ALERT: Readonly<Record<string, string>> = Object.freeze({
  THRESHOLD_EXCEED: 'THRESHOLD_EXCEEDED',
  DATA_EXCEPTION: 'DATA_ANOMALY',
  DATA_STAGNATION: 'DATA_ANOMALY',
  DATA_MISSING: 'DATA_ANOMALY',
  DEVICE_OFFLINE: 'COMMUNICATION_ERROR',
  DEVICE_ALARM: 'DEVICE_MALFUNCTION',
  DEVICE_CHANGE: 'OTHER',
})

export interface AlertSource {
  id: number | string
  alertType?: unknown
  alertLevel?: unknown
  monitoringFactors?: unknown
  actualValue?: unknown
  thresholdValue?: unknown
  message?: unknown
  dataTime?: unknown
  createdAt?: unknown
}

export function alertOpensException(alert: AlertSource): boolean {
  return alert.alertLevel === 'ALERT' && typeof alert.alertType === 'string' && alert.alertType in TYPE_OF_ALERT
}

const finite = (v: unknown): number | null => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : null
}

/** The exception form's preset for an alert, or null when the alert opens no exception. */
export function exceptionPresetFromAlert(alert: AlertSource, station: { stationCode: string; stationName: string } | undefined): Record<string, unknown> | null {
  if (!alertOpensException(alert)) return null
  const exceptionType = TYPE_OF_ALERT[String(alert.alertType)]
  const data = isDataRelated(exceptionType)
  const at = parseBeijingTime(alert.dataTime) ?? parseBeijingTime(alert.createdAt)
  const factor = typeof alert.monitoringFactors === 'string' ? alert.monitoringFactors : ''
  return {
    sourceAlertId: alert.id,
    stationCode: station?.stationCode ?? '',
    stationName: station?.stationName ?? null,
    exceptionType,
    exceptionLevel: 'HIGH',
    exceptionValue: data ? finite(alert.actualValue) : null,
    standardValue: data ? finite(alert.thresholdValue) : null,
    unit: '',
    monitoringFactor: factor || null,
    description: typeof alert.message === 'string' ? alert.message : '',
    ...(at === null ? {} : { exceptionTime: formatBeijing(at).slice(0, 16) }),
  }
}
