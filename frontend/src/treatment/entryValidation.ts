// The checks an entry must pass before it becomes a ledger record; the first failing rule's
// message is the answer.
import { parseBeijingTime } from '@/shared/beijingTime'
import type { Entry, EntryItem } from './entry'
import { FIELDS, isKind, WINDOW_KINDS, type Kind } from './vocabulary'

export const MAX_ENTRY_ITEMS = 500
/** How far in the future an observation may lie (clock drift between client and meters). */
export const FUTURE_TOLERANCE_MS = 300_000

const blank = (v: unknown) => v == null || (typeof v === 'string' && v.trim() === '')
const num = (v: unknown): number => (typeof v === 'number' ? v : blank(v) ? NaN : Number(v))

/** Validates an entry at `now`; null when it may become a record. */
export function validateEntry(entry: Entry, now: number): string | null {
  if (!isKind(entry.kind)) return '请选择有效台账类别'
  const kind = entry.kind
  if (entry.items.length + entry.pendingEvidenceRefs.length > MAX_ENTRY_ITEMS) return '每份台账最多 500 条明细'
  const observed = parseBeijingTime(entry.observedAt)
  if (observed === null) return '请填写有效记录时间'

  const windowed = WINDOW_KINDS.includes(kind)
  const hasStart = !blank(entry.windowStart)
  const hasEnd = !blank(entry.windowEnd)
  if (windowed && (!hasStart || !hasEnd)) return '请填写统计开始和结束时间'
  if (entry.items.length + entry.pendingEvidenceRefs.length === 0) return '请至少添加一条明细'
  if (hasStart !== hasEnd) return '请填写完整的实际起止时间'
  const start = hasStart ? parseBeijingTime(entry.windowStart) : null
  const end = hasEnd ? parseBeijingTime(entry.windowEnd) : null
  if (hasStart && (start === null || end === null || start >= end)) return '统计结束时间必须晚于开始时间'
  if (windowed && (observed < start! || observed > end!)) return '实际记录时间须在统计/交接起止区间内（可等于结束时间）'

  const items = entry.items.filter((i) => i.correctionAction !== 'OMIT')
  const window = windowed ? { start: start!, end: end! } : null
  for (const [n, item] of items.entries()) {
    const m = itemMessage(kind, item, window, now)
    if (m) return `第 ${n + 1} 条：${m}`
  }
  if (kind === 'FLOW' || kind === 'ENERGY') {
    for (const [n, item] of items.entries()) {
      const m = readingMessage(item)
      if (m) return `第 ${n + 1} 条：${m}`
    }
  }
  return null
}

function itemMessage(kind: Kind, item: EntryItem, window: { start: number; end: number } | null, now: number): string | null {
  const d = item.details ?? {}
  if (blank(item.targetCode) || blank(item.targetType)) return '请选择记录对象'
  const at = parseBeijingTime(item.observedAt)
  if (at === null) return '请填写观测时间'
  if (window && (at < window.start || at > window.end)) return '实际观测时间须在统计/交接起止区间内'
  if (at - now > FUTURE_TOLERANCE_MS) return '不能记录未来的现场观测'
  if (kind === 'OPERATION') {
    if (d.state === 'UNKNOWN' && blank(d.finding) && blank(d.missingReason)) return '运行状态未知，请填写现场现象或原因'
    if (num(d.runtimeHours) < 0) return '累计运行时长不能为负数'
  }
  const manualWater = kind === 'WATER_QUALITY' && item.sourceType === 'MANUAL'
  if (manualWater) {
    if (blank(item.qualityFlag)) {
      if (item.id == null) return '请选择测量质量状态'
    } else if (!['N', 'INVALID', 'UNKNOWN'].includes(item.qualityFlag)) return '请选择有效的测量质量状态'
    if (item.qualityFlag === 'INVALID' && blank(d.qualityReason)) return '测量无效须填写质量异常说明'
  }
  if (kind === 'ENERGY') {
    if (d.energyType === 'ELECTRICITY' && !['kWh', 'MWh'].includes(item.unit)) return '电耗单位须为 kWh 或 MWh'
    if ((d.energyType === 'WATER' || d.energyType === 'GAS') && !['m³', 'm3'].includes(item.unit)) return '水耗或气耗单位须为 m³'
  }
  if (kind === 'SLUDGE' && d.action === 'TRANSPORT' && (blank(d.destination) || blank(d.manifestNumber))) return '污泥外运必须记录去向和转运凭证'
  if (kind === 'WATER_QUALITY' && (item.targetType !== 'MEASUREMENT_POINT' || blank(item.pointCode) || item.pointCode !== item.targetCode || blank(item.factorCode))) {
    return '请填写测点和因子'
  }
  if (kind !== 'OPERATION' && kind !== 'HANDOVER') {
    const finite = item.value != null && Number.isFinite(item.value)
    const missingAllowed = (kind === 'FLOW' || kind === 'ENERGY') && item.value == null && !blank(d.missingReason)
    if (!finite && !missingAllowed) return '请填写有效测量值/数量'
    if (blank(item.unit)) return '请填写单位'
    if (kind !== 'WATER_QUALITY' && finite && item.value! < 0) return '实际数量不能为负数'
  }
  for (const key of ['concentration', 'moisturePercent']) {
    if (blank(d[key])) continue
    const v = num(d[key])
    if (Number.isFinite(v) && (v < 0 || v > 100)) return '浓度/含水率须在 0 至 100% 之间'
  }
  const fields = FIELDS[kind]
  if (kind !== 'WATER_QUALITY' || manualWater) {
    for (const field of fields) if (field.required && blank(d[field.key])) return '请填写' + field.label
  }
  for (const field of fields) {
    if (blank(d[field.key])) continue
    if (field.type === 'select' && !field.options!.includes(String(d[field.key]))) return '请选择有效的' + field.label
    if (field.type === 'number' && !Number.isFinite(num(d[field.key]))) return field.label + '必须为有效数值'
  }
  return null
}

function readingMessage(item: EntryItem): string | null {
  const d = item.details ?? {}
  const hasStart = !blank(d.startReading)
  const hasEnd = !blank(d.endReading)
  if (!blank(d.missingReason) && (item.value != null || hasStart || hasEnd)) return '缺测原因不能与数量或表底读数同时填写'
  if (hasStart !== hasEnd) return '起始与结束读数须成对填写'
  if (!hasStart) return null
  const start = num(d.startReading)
  const end = num(d.endReading)
  if (!Number.isFinite(start) || !Number.isFinite(end) || start < 0 || end < 0) return '表底读数必须为非负有效数值'
  if (end >= start) {
    if (blank(d.resetReason) && item.value != null) {
      const diff = end - start
      if (Math.abs(item.value - diff) > 1e-6 * Math.max(1, Math.abs(diff))) return '实际数量应等于结束读数减起始读数'
    }
    return null
  }
  return blank(d.resetReason) ? '表底倒退时需填写回零/换表说明' : null
}
