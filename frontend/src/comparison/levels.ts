// Flow comparisons: the range-check value, the 2-minute level schedule, the flow-rate interval
// and the level-group verdict checked against the stored evidence.
import { canonicalDecimal } from '@/hj212/extraction'
import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'

const RANGE = /^\s*(-?\d+(?:\.\d+)?)\s*-\s*(-?\d+(?:\.\d+)?)\s*$/

/** "0-50" gives 25 (half the maximum, 2 decimals); any other text gives none. */
export function rangeCheckValue(selectedRange: unknown): number | null {
  if (typeof selectedRange !== 'string') return null
  const m = RANGE.exec(selectedRange)
  if (!m) return null
  const max = Number(m[2])
  return Number.isFinite(max) ? Math.round((max / 2) * 100) / 100 : null
}

/** A reference with two values and no stored average shows their mean. */
export function referenceAverage(v1: unknown, v2: unknown, stored: unknown): number | null {
  if (typeof stored === 'number' && Number.isFinite(stored)) return stored
  if (typeof v1 === 'number' && typeof v2 === 'number' && Number.isFinite(v1) && Number.isFinite(v2)) return (v1 + v2) / 2
  return null
}

export const LEVEL_STEP_MINUTES = 2
export const FLOW_MINUTES = 10

export interface LevelGroup {
  sequenceNumber: number
  measurementTime: string | null
  /** has a saved measurement */
  recorded?: boolean
  /** a sync for it is under way */
  pending?: boolean
  /** its time was set by hand */
  manualTime?: boolean
}

/** Group n at first time + (n − 1) × 2 minutes; recorded, pending and hand-set groups keep their time. */
export function scheduleLevels<T extends LevelGroup>(groups: readonly T[], firstTime: string): T[] {
  const first = parseBeijingTime(firstTime)
  if (first === null) return groups.map((g) => ({ ...g }))
  return groups.map((g) => {
    if (g.sequenceNumber === 1) return { ...g, measurementTime: formatBeijing(first) }
    if (g.recorded || g.pending || g.manualTime) return { ...g }
    return { ...g, measurementTime: formatBeijing(first + (g.sequenceNumber - 1) * LEVEL_STEP_MINUTES * 60_000) }
  })
}

/** A later group's time changed by hand is marked manual so the schedule leaves it alone. */
export function setLevelTime<T extends LevelGroup>(groups: readonly T[], sequenceNumber: number, time: string): T[] {
  if (sequenceNumber === 1) return scheduleLevels(groups, time)
  return groups.map((g) => (g.sequenceNumber === sequenceNumber ? { ...g, measurementTime: time, manualTime: true } : { ...g }))
}

export const FLOW_MESSAGES = Object.freeze({
  tooFew: '液位组数不足，无法确定累计流量区间',
  missingTime: '请补齐每组液位测量时间',
  notIncreasing: '液位测量时间必须按组次先后递增，请核对手动调整的时间',
  notTen: '累计流量须为10分钟；当前区间按液位首末组实际时间计算，请核对时间后保存',
})

export type FlowInterval = { ok: true; start: string; end: string; minutes: number } | { ok: false; message: string; minutes: number | null }

/** The flow-rate interval runs from the first to the last level group and must be exactly 10 minutes. */
export function flowInterval(groups: readonly LevelGroup[]): FlowInterval {
  const ordered = [...groups].sort((a, b) => a.sequenceNumber - b.sequenceNumber)
  if (ordered.length < 2) return { ok: false, message: FLOW_MESSAGES.tooFew, minutes: null }
  const times = ordered.map((g) => parseBeijingTime(g.measurementTime))
  if (times.some((t) => t === null)) return { ok: false, message: FLOW_MESSAGES.missingTime, minutes: null }
  for (let i = 1; i < times.length; i++) if (times[i]! <= times[i - 1]!) return { ok: false, message: FLOW_MESSAGES.notIncreasing, minutes: null }
  const span = times[times.length - 1]! - times[0]!
  const minutes = span / 60_000
  if (span !== FLOW_MINUTES * 60_000) return { ok: false, message: FLOW_MESSAGES.notTen, minutes }
  return { ok: true, start: formatBeijing(times[0]!), end: formatBeijing(times[times.length - 1]!), minutes }
}

/** F1 / F2 of the form: end − start with 3 decimals. */
export function flowDifference(start: unknown, end: unknown): string {
  if (typeof start !== 'number' || typeof end !== 'number' || !Number.isFinite(start) || !Number.isFinite(end)) return '—'
  return (end - start).toFixed(3)
}

const PLAIN = /^-?\d+(?:\.(\d+))?$/

function plainDecimal(raw: unknown): { text: string; decimals: number } | null {
  const text = typeof raw === 'number' ? String(raw) : typeof raw === 'string' ? raw.trim() : ''
  const m = PLAIN.exec(text)
  if (!m) return null
  // converts without loss: the number reads back as the same decimal
  if (canonicalDecimal(String(Number(text))) !== canonicalDecimal(text)) return null
  return { text, decimals: m[1]?.length ?? 0 }
}

function scaled(text: string, decimals: number): bigint {
  const negative = text.startsWith('-')
  const [whole, frac = ''] = text.replace('-', '').split('.')
  const v = BigInt(whole + frac.padEnd(decimals, '0'))
  return negative ? -v : v
}

/**
 * A stored flow-rate value is shown as end − start at the larger precision of the two readings,
 * but only when both are plain decimals and the stored value is that difference; else as stored.
 */
export function storedFlowText(start: unknown, end: unknown, stored: unknown): string {
  const asGiven = stored === null || stored === undefined || stored === '' ? '—' : String(stored)
  const a = plainDecimal(start)
  const b = plainDecimal(end)
  if (!a || !b) return asGiven
  const d = Math.max(a.decimals, b.decimals)
  const diff = scaled(b.text, d) - scaled(a.text, d)
  const negative = diff < 0n
  const digits = (negative ? -diff : diff).toString().padStart(d + 1, '0')
  const text = (negative ? '-' : '') + (d ? `${digits.slice(0, -d)}.${digits.slice(-d)}` : digits)
  // the stored value may be the exact difference or the binary one (0.3 − 0.1 = 0.19999999999999998)
  const storedCanon = canonicalDecimal(stored)
  const exact = storedCanon !== null && storedCanon === canonicalDecimal(text)
  const binary = storedCanon !== null && storedCanon === canonicalDecimal(Number(b.text) - Number(a.text))
  return exact || binary ? text : asGiven
}

export function flowUnit(unit: unknown): string {
  const u = typeof unit === 'string' ? unit.trim() : ''
  return u === 'm3' ? 'm³' : u
}

// ---- level-group verdict -----------------------------------------------------------------

export interface LevelRow {
  sequenceNumber: unknown
  measuredValue: unknown
  comparisonAverageValue?: unknown
  comparisonValue1?: unknown
  measurementTime: unknown
  measuredErrorAbsolute: unknown
  unit: unknown
  detailResult: unknown
  calculationSnapshot: unknown
}

export interface LevelRule {
  id?: unknown
  ruleCode?: unknown
  ruleName?: unknown
  version?: unknown
  errorType?: unknown
  allowedError?: unknown
  allowedErrorUnit?: unknown
  totalSequences?: unknown
  minPassedSequences?: unknown
}

export type LevelState = 'PASSED' | 'FAILED' | 'PENDING' | 'REVIEW'
export const LEVEL_STATE_LABELS: Record<LevelState, string> = { PASSED: '合格', FAILED: '不合格', PENDING: '待完成', REVIEW: '待复核' }
export const LEVEL_MESSAGES = Object.freeze({
  unitMismatch: '液位判据或单位不一致，需复核',
  ruleMissing: '规则依据缺失或不一致，需复核',
  incomplete: '请完成全部液位读数和测量时间',
  unsaved: '等待保存后的正式判定',
  disagrees: '已存结果与误差证据不一致，需复核',
})

const RULE_KEYS = ['id', 'ruleCode', 'version', 'errorType', 'allowedError', 'allowedErrorUnit', 'totalSequences', 'minPassedSequences'] as const

export function snapshotRule(snapshot: unknown): LevelRule | null {
  let value = snapshot
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value)
    } catch {
      return null
    }
  }
  const rule = (value as { rule?: unknown } | null)?.rule
  return rule && typeof rule === 'object' ? (rule as LevelRule) : null
}

const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null)
const hasValue = (v: unknown) => num(v) !== null

export interface LevelVerdict {
  state: LevelState
  label: string
  message: string
  criterion: string
  ruleText: string
  maxError: number | null
}

/** Checks the stored verdicts of a flow item's level groups against their evidence. */
export function levelVerdict(rows: readonly LevelRow[]): LevelVerdict {
  const rules = rows.map((r) => snapshotRule(r.calculationSnapshot))
  const first = rules[0] ?? null
  const consistent = rows.length > 0 && rules.every((r) => r !== null && RULE_KEYS.every((k) => JSON.stringify(r[k] ?? null) === JSON.stringify(first![k] ?? null)))
  const n = num(first?.totalSequences)
  const b = num(first?.allowedError)
  const usable =
    consistent && n !== null && Number.isInteger(n) && n > 0 && first!.minPassedSequences === n && first!.errorType === 'ABSOLUTE' &&
    first!.allowedErrorUnit === 'mm' && b !== null && b >= 0 && rows.every((r) => r.unit === 'mm')
  const ruleName = typeof first?.ruleName === 'string' && first.ruleName ? first.ruleName : '液位比对规则'
  const ruleText = consistent && first ? `${ruleName} · ${first.version === null || first.version === undefined || first.version === '' ? '版本未记录' : `规则版本 ${first.version}`}` : ''
  const errors = rows.map((r) => num(r.measuredErrorAbsolute)).filter((e): e is number => e !== null).map(Math.abs)
  const maxError = errors.length ? Math.max(...errors) : null
  const out = (state: LevelState, message: string): LevelVerdict => ({
    state, label: LEVEL_STATE_LABELS[state], message, maxError, ruleText,
    criterion: usable ? `${n} 组最大绝对误差 ≤ ${b} mm` : '判定条件待复核',
  })
  if (!usable) return out('REVIEW', consistent ? LEVEL_MESSAGES.unitMismatch : LEVEL_MESSAGES.ruleMissing)
  const seqs = rows.map((r) => r.sequenceNumber)
  const complete =
    rows.length === n &&
    new Set(seqs).size === n &&
    seqs.every((s) => typeof s === 'number' && Number.isInteger(s) && s >= 1 && s <= n!) &&
    rows.every((r) => hasValue(r.measuredValue) && (hasValue(r.comparisonAverageValue) || hasValue(r.comparisonValue1)) && typeof r.measurementTime === 'string' && r.measurementTime !== '' && hasValue(r.measuredErrorAbsolute))
  if (!complete) return out('PENDING', LEVEL_MESSAGES.incomplete)
  if (!rows.every((r) => r.detailResult === 'PASSED' || r.detailResult === 'FAILED')) return out('PENDING', LEVEL_MESSAGES.unsaved)
  const M = maxError!
  const pass = M <= b! || M - b! <= 1e-10 * Math.max(1, b!)
  const storedPass = rows.every((r) => r.detailResult === 'PASSED')
  if (pass !== storedPass) return out('REVIEW', LEVEL_MESSAGES.disagrees)
  return out(pass ? 'PASSED' : 'FAILED', '')
}
