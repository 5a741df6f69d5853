// Whether the server stores an MN's data, from its binding row and its access record.
import type { Tone } from './mnOwnership'
import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'

type Loose = Record<string, unknown>

export const ACCESS_REASON_LABELS: Record<string, string> = {
  DISABLED: 'MN 已停用',
  UNBOUND: '未绑定站点 · 仅测试',
  NO_ACTIVE_RELATION: '无有效运维关系 · 仅测试',
  AUTH_UNAVAILABLE: '资格待确认 · 暂停入库',
  UNREGISTERED: 'MN 未登记 · 不入库',
  REGISTRATION_UNAVAILABLE: 'MN 状态待确认 · 暂停入库',
}

export const ACCEPTED_LABEL = '正常接入 · 数据入库'

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : v === null || v === undefined ? '' : String(v).trim())
const obj = (v: unknown): Loose => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Loose) : {})

export function accessReasonLabel(reason: unknown): string {
  return ACCESS_REASON_LABELS[text(reason)] ?? ACCESS_REASON_LABELS.AUTH_UNAVAILABLE
}

/** `false` or `0` disables an MN; any other value counts as enabled. */
export function isMnEnabled(value: unknown): boolean {
  return !(value === false || value === 0)
}

export interface AccessState {
  label: string
  tone: Tone
  accepted: boolean
}

/**
 * The first matching rule decides. `binding` is given on the MN tab only; the
 * access tab passes undefined.
 */
export function accessState(binding: Loose | null | undefined, record: Loose | null | undefined): AccessState {
  const warn = (label: string): AccessState => ({ label, tone: 'warning', accepted: false })
  if (binding && !isMnEnabled(binding.isEnabled)) return { label: ACCESS_REASON_LABELS.DISABLED, tone: 'info', accepted: false }
  if (binding && !text(binding.stationCode)) return warn(ACCESS_REASON_LABELS.UNBOUND)
  const access = record ? obj(record.access) : undefined
  if (!record || (binding && text(binding.stationCode) !== text(access?.stationCode))) return warn(ACCESS_REASON_LABELS.AUTH_UNAVAILABLE)
  const reason = text(access?.reason)
  if (access?.allowed === false) return warn(accessReasonLabel(reason === 'ACTIVE' ? 'AUTH_UNAVAILABLE' : reason))
  if (reason !== 'ACTIVE') return warn(accessReasonLabel(reason))
  return { label: ACCEPTED_LABEL, tone: 'success', accepted: true }
}

/** Date and time in Beijing time with a 24-hour clock, whatever the machine's zone; "—" when empty or invalid. */
export function accessTime(value: unknown): string {
  if (typeof value === 'number') return Number.isFinite(value) ? formatBeijing(value) : '—'
  const ms = parseBeijingTime(value)
  return ms === null ? '—' : formatBeijing(ms)
}

export const NO_DIAGNOSTIC_TEXT = '本次服务启动后尚未收到有效报文'

/** "最近连接测试": time, then source, ST and CN, then the reason's label. */
export function diagnosticLines(record: Loose): string[] {
  const d = record.diagnostic
  if (!d || typeof d !== 'object') return [NO_DIAGNOSTIC_TEXT]
  const diag = d as Loose
  const lines = [accessTime(diag.lastSeen), text(diag.remoteIp) + ' · ST ' + text(diag.st) + ' · CN ' + text(diag.cn)]
  if (text(diag.reason)) lines.push(accessReasonLabel(diag.reason))
  return lines
}

/** Access records keyed by MN. */
export function recordsByMn(records: readonly Loose[]): Map<string, Loose> {
  const map = new Map<string, Loose>()
  for (const r of records) {
    const mn = text(r.mnNumber)
    if (mn) map.set(mn, r)
  }
  return map
}

/** Access tab filter: case-insensitive substring of station name, station code or MN. */
export function filterAccessRecords(records: readonly Loose[], keyword: string): Loose[] {
  const k = keyword.trim().toLowerCase()
  if (!k) return [...records]
  return records.filter((r) => [r.stationName, r.stationCode, r.mnNumber].some((f) => text(f).toLowerCase().includes(k)))
}
