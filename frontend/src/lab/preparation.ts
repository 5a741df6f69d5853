// Rules of reagent preparation and dilution: usable bottles, usage, loss rate and dilution figures.
import { fixed } from './decimal'

export type Loose = Record<string, unknown>
export type Tone = 'success' | 'warning' | 'danger' | 'info'

const num = (v: unknown): number | null => {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v)
    return Number.isFinite(n) ? n : null
  }
  return null
}

export const CONSUMABLE_TYPES: Record<string, string> = { REAGENT: '试剂', STANDARD: '标准物质' }
export const TARGET_TYPES: Record<string, string> = { FINISHED_PRODUCT: '成品（直接用于检测）', STOCK_SOLUTION: '母液（用于后续配制）' }
export const MATERIAL_ROLES: Record<string, string> = { SOLUTE: '溶质', SOLVENT: '溶剂', CATALYST: '催化剂', ADDITIVE: '添加剂', DILUENT: '稀释剂' }
export const QUALITY_RESULTS: Record<string, { label: string; tone: Tone }> = {
  PASSED: { label: '合格', tone: 'success' },
  FAILED: { label: '不合格', tone: 'danger' },
  SCRAPPED: { label: '已报废', tone: 'info' },
  PENDING: { label: '待检', tone: 'warning' },
}
export const PREPARATION_STATUSES: Record<string, string> = { ACTIVE: '有效配制', CANCELLATION_PENDING: '取消待审核', CANCELLED: '已取消' }
export const CANCELLATION_MODES: Record<string, string> = { UNMIXED: '未实际投料，撤销登记和扣料', DISPOSED: '已经配制，处置全部成品' }
export const CANCELLATION_STATUSES: Record<string, string> = { PENDING: '取消待审核', APPROVED: '已批准取消', REJECTED: '已驳回', CANCELLED: '已取消' }

const notExpired = (expiry: unknown, today: string) => expiry === null || expiry === undefined || expiry === '' || String(expiry).slice(0, 10) >= today

/** A raw material bottle that may be added to a preparation of `labCode` on `today` ("YYYY-MM-DD"). */
export function isUsableMaterial(b: Loose, labCode: string, today: string): boolean {
  const available = num(b.availableQuantity)
  return b.labCode === labCode && b.qualityStatus === 'QUALIFIED' && (b.status === 'IN_STOCK' || b.status === 'IN_USE') &&
    typeof b.packageUnit === 'string' && b.packageUnit !== '' && typeof b.itemNumber === 'string' && b.itemNumber !== '' &&
    available !== null && available > 0 && notExpired(b.expiryDate, today)
}

/** Why a material line's usage is not acceptable, or null. */
export function usageProblem(theoretical: unknown, actual: unknown, available: unknown): string | null {
  const t = num(theoretical)
  const a = num(actual)
  const max = num(available)
  if (t === null || t < 0 || a === null || a <= 0 || max === null || a > max) return '理论用量须非负，实际用量须大于零且不超过该瓶可用量'
  return null
}

/** Loss rate in percent with 2 decimals; 0 without a theoretical output. */
export function lossRate(theoretical: unknown, actual: unknown): number {
  const t = num(theoretical)
  const a = num(actual) ?? 0
  if (t === null || t === 0) return 0
  return Number(fixed(((t - a) / t) * 100, 2))
}

export function lossTone(rate: number): Tone {
  return rate >= 20 ? 'danger' : rate >= 10 ? 'warning' : 'success'
}

/** A stock solution that may be diluted in `labCode` on `today`. */
export function isDilutionSource(s: Loose, labCode: string, today: string): boolean {
  const available = num(s.availableQuantity)
  const c = num(s.concentration)
  return s.labCode === labCode && (s.status === 'IN_STOCK' || s.status === 'IN_USE') && s.qualityStatus === 'QUALIFIED' &&
    available !== null && available > 0 && typeof s.expiryDate === 'string' && s.expiryDate !== '' && notExpired(s.expiryDate, today) &&
    s.packageUnit === 'mL' && s.concentrationUnit === 'mg/L' && c !== null && c > 0 &&
    typeof s.monitoringFactors === 'string' && s.monitoringFactors.trim() !== ''
}

const DILUENT_WORDS = ['水', '纯水', '蒸馏水', '去离子水', '溶剂']
export const isDiluent = (m: Loose) => typeof m.materialName === 'string' && DILUENT_WORDS.some((w) => (m.materialName as string).includes(w))

/** A concentration in mg/L as shown: 1,000 mg/L and above in g/L. */
export function showConcentration(mgPerL: number): string {
  return mgPerL >= 1000 ? `${mgPerL / 1000} g/L` : `${mgPerL} mg/L`
}

export interface DilutionFigures {
  ratio: string
  totalVolume: string
  sourcePerBottle: string
  sourceForBatch: string
}

/**
 * The dilution figures. Only a target strictly between 0 and the source makes a dilution:
 * 0 gives an infinite ratio, a target at or above the source asks for more than the bottle holds.
 */
export function dilutionFigures(volumePerBottle: unknown, bottles: unknown, source: unknown, target: unknown): DilutionFigures {
  const v = num(volumePerBottle)
  const n = num(bottles)
  const cs = num(source)
  const ct = num(target)
  const total = v !== null && n !== null && v > 0 && n > 0 ? fixed(v * n, 2) : '-'
  if (cs === null || ct === null || !(ct > 0 && ct < cs)) return { ratio: '-', totalVolume: total, sourcePerBottle: '-', sourceForBatch: '-' }
  const ratio = cs / ct
  const perBottle = v !== null && v > 0 ? v / ratio : null
  return {
    ratio: fixed(ratio, 4),
    totalVolume: total,
    sourcePerBottle: perBottle === null ? '-' : fixed(perBottle, 2),
    sourceForBatch: perBottle === null || n === null || n <= 0 ? '-' : fixed(perBottle * n, 2),
  }
}

export interface DilutionInput {
  volumePerBottle: unknown
  bottles: unknown
  source: Loose | null
  usableSources: readonly Loose[]
  diluentItemNumber: string
  sourceActualUsage: unknown
  diluentActualUsage: unknown
  actualOutputQuantity: unknown
  targetParameter: unknown
}

/** The first reason the dilution cannot be sent, in the order the form checks; null when it can. */
export function dilutionProblem(f: DilutionInput): string | null {
  const v = num(f.volumePerBottle)
  const n = num(f.bottles)
  if (v === null || v <= 0) return '请输入有效的目标数量（每瓶容量）'
  if (n === null || n <= 0) return '请输入有效的包装数量'
  if (!f.source) return '请选择源母液'
  const positive = (x: unknown) => (num(x) ?? 0) > 0
  if (!f.diluentItemNumber || !positive(f.sourceActualUsage) || !positive(f.diluentActualUsage) || !positive(f.actualOutputQuantity)) return '请选择稀释剂批次，填写整批实测耗用和产量'
  const current = f.usableSources.find((s) => s.solutionNumber === f.source!.solutionNumber)
  if (!current) return '源母液已不可用，请重新选择'
  const need = num(f.sourceActualUsage)!
  const have = num(current.availableQuantity) ?? 0
  if (need > have) return `母液可用量不足！需要 ${need} mL，当前可用 ${have} mL`
  const ct = num(f.targetParameter)
  const cs = num(current.concentration)
  if (ct === null || cs === null || !(ct > 0 && ct < cs)) return '请输入有效的目标浓度'
  return null
}

export type QuickFilter = '' | 'pending' | 'highLoss' | 'expiring'

/** Whether a batch belongs to a quick filter; `now` and the expiry are compared as "YYYY-MM-DD". */
export function inQuickFilter(row: Loose, filter: QuickFilter, today: string, in30Days: string): boolean {
  if (filter === 'pending') return row.qualityCheckResult === 'PENDING'
  if (filter === 'highLoss') return (num(row.lossRate) ?? 0) > 15
  if (filter === 'expiring') {
    const d = typeof row.calculatedExpiryDate === 'string' ? row.calculatedExpiryDate.slice(0, 10) : ''
    return d !== '' && d >= today && d <= in30Days
  }
  return true
}

/** Why a cancellation request cannot be sent, or null. */
export function cancellationProblem(reason: string, evidence: string, version: unknown): string | null {
  if (!reason.trim() || !evidence.trim() || evidence.length > 2000 || typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) {
    return '请填写原因和证据，并确认记录版本有效'
  }
  return null
}

export function reviewProblem(text: string): string | null {
  const t = text.trim()
  return t.length < 1 || t.length > 2000 ? '请填写1至2000字审核意见' : null
}

export interface FormulaPreparationInput {
  consumableType: string
  targetType: string
  preparationFormula: string
  monitoringFactors: string
  concentration: string
  parameterUnit: string
}

/** A standard substance or a stock solution carries its factor and concentration. */
export const needsConcentration = (consumableType: string, targetType: string) => consumableType === 'STANDARD' || targetType === 'STOCK_SOLUTION'

/** Why a preparation from a formula cannot be sent, or null. */
export function formulaPreparationProblem(f: FormulaPreparationInput): string | null {
  if (!f.preparationFormula.trim()) return '请填写配方'
  const c = num(f.concentration)
  if (needsConcentration(f.consumableType, f.targetType) && (!f.monitoringFactors.trim() || c === null || c <= 0 || !f.parameterUnit.trim())) {
    return '请填写监测因子、正数浓度和浓度单位'
  }
  return null
}
