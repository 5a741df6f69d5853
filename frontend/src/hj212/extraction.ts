// Finding an analyser's own realtime reading at a moment of measurement. The routine
// only proposes candidates; an automatic value is given only when the evidence is
// unambiguous, and every doubt about completeness stops it with a message.
import { isObject, measurementMetadata, type Loose, type UnitDefinition } from './factors'
import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'

// ---- decimals -----------------------------------------------------------------------------

const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/

/** Canonical form of a decimal number: sign, significant digits, "e" and the power of ten. */
export function canonicalDecimal(raw: unknown): string | null {
  let textValue: string
  if (typeof raw === 'number') {
    if (!Number.isFinite(raw)) return null
    textValue = String(raw)
  } else if (typeof raw === 'string') {
    textValue = raw.trim()
  } else return null
  if (!DECIMAL.test(textValue)) return null
  let sign = ''
  if (textValue[0] === '+' || textValue[0] === '-') {
    sign = textValue[0] === '-' ? '-' : ''
    textValue = textValue.slice(1)
  }
  const [mantissa, expText] = textValue.split(/[eE]/)
  const [intPart, fracPart = ''] = mantissa.split('.')
  let digits = intPart + fracPart
  let exponent = (expText ? Number(expText) : 0) - fracPart.length
  digits = digits.replace(/^0+/, '')
  if (!digits) return '0'
  const trailing = digits.length - digits.replace(/0+$/, '').length
  digits = digits.slice(0, digits.length - trailing)
  exponent += trailing
  return `${sign}${digits}e${exponent}`
}

export function sameDecimal(a: unknown, b: unknown): boolean {
  const ca = canonicalDecimal(a)
  return ca !== null && ca === canonicalDecimal(b)
}

/** A finite number from a number or a decimal text; null otherwise. */
export function decimalValue(raw: unknown): number | null {
  if (typeof raw === 'number') return Number.isFinite(raw) ? raw : null
  if (typeof raw === 'string' && DECIMAL.test(raw.trim())) {
    const n = Number(raw.trim())
    return Number.isFinite(n) ? n : null
  }
  return null
}

// ---- types ------------------------------------------------------------------------------------

export interface ExtractionForm {
  stationCode: string
  deviceCode: string
  monitoringFactor: string
  catalogKey?: string
  businessKey?: string
  measurementTime: string
  unit?: string
  unitDefinition?: UnitDefinition | null
}

export interface Candidate {
  key: string
  time: string
  value: number | null
  rawValue: unknown
  unit: string
  flag: string
  reason: string
  historyWarning: string
  sourceLabel: string
}

export interface CandidateGroup {
  key: string
  label: string
  candidates: Candidate[]
  autoValue: number | null
}

export interface ExtractionResult {
  startTime: string
  endTime: string
  groups: CandidateGroup[]
}

export interface Source {
  mn: string
  sourceCode: string
  since: number | null
}

export type ExtractionFetch = (path: string, params?: Record<string, unknown>) => Promise<unknown>

export const STALE_REALTIME_REQUEST = 'STALE_REALTIME_REQUEST'
export const REALTIME_EXTRACTION_FAILED = 'REALTIME_EXTRACTION_FAILED'

export class RealtimeExtractionError extends Error {
  readonly code: string
  readonly errorCode: string
  constructor(message: string, code = REALTIME_EXTRACTION_FAILED) {
    super(message)
    this.name = 'RealtimeExtractionError'
    this.code = code
    this.errorCode = code
  }
}

export const EXTRACTION_MESSAGES = Object.freeze({
  stale: '表单已变化，请重新摘取数据',
  missingChoice: '请先选择站点、设备和测量因子',
  badTime: '请填写有效的测量时间',
  incompleteAssociation: '设备关联未完整返回，请重新摘取',
  conflict: '设备关联信息存在冲突，请核对后重新摘取或手动填写',
  noSource: '无法确认设备的 HJ212 数据来源，请维护设备关联或手动填写',
  incompletePage: '实时数据未完整返回，请重新摘取',
  changed: '查询期间实时数据发生变化，请重新摘取',
  incompleteRecord: '实时数据来源或因子信息不完整，请重新摘取',
  timeOutside: '实时数据时间与查询范围不一致，请重新摘取',
  duplicate: '实时分页包含重复记录，请重新摘取',
  pagingChanged: '实时数据数量发生变化或分页不完整，请重新摘取',
  incompleteFactor: '实时因子数据不完整，请重新摘取',
})

const REASONS = Object.freeze({
  noRtd: '未包含 Rtd 实时读数',
  badRtd: 'Rtd 不是有效数值',
  unresolved: '因子身份或单位解析未完成或存在冲突，请先核对来源配置',
  noInstance: '因子实例身份不完整',
  noUnit: 'Rtd 单位未配置',
  notNumber: 'Rtd 不是数值字段',
})

const HISTORY = Object.freeze({
  unknown: '无法核实设备关联时间，请人工核对来源',
  older: '数据早于当前设备关联或更新记录，请人工核对当时来源',
})

const fail = (message: string): never => {
  throw new RealtimeExtractionError(message)
}

const str = (v: unknown): string => (typeof v === 'string' ? v.trim() : '')

export const PAGE_SIZE = 1000

// ---- routine -----------------------------------------------------------------------------------

function formUnit(form: ExtractionForm): UnitDefinition {
  const symbol = str(form.unit)
  if (symbol) return { symbol, status: 'KNOWN' }
  if (form.unitDefinition?.status === 'DIMENSIONLESS') return { symbol: null, status: 'DIMENSIONLESS' }
  return { symbol: null, status: 'UNSPECIFIED' }
}

/** Resolves the MN and reporting channel of the chosen device; throws on a conflicting association. */
export function resolveSources(form: ExtractionForm, inventory: unknown, instruments: unknown): Source[] {
  const station = str(form.stationCode)
  const device = str(form.deviceCode)
  if (!Array.isArray(inventory) || !Array.isArray(instruments)) fail(EXTRACTION_MESSAGES.incompleteAssociation)
  const entries = (inventory as unknown[]).filter((e) => isObject(e) && str(e.stationCode) === station) as Loose[]
  if (entries.some((e) => !Array.isArray(e.devices))) fail(EXTRACTION_MESSAGES.incompleteAssociation)
  const sources: Source[] = []
  const seen = new Set<string>()
  for (const entry of entries) {
    const mn = str(entry.mnNumber)
    for (const d of entry.devices as unknown[]) {
      if (!isObject(d) || str(d.deviceCode) !== device || d.matchingStatus !== 'MATCHED') continue
      const infoId = str(d.infoId)
      if (!/^factor:.+/.test(infoId) || !mn) continue
      const current = (instruments as unknown[]).filter(
        (i): i is Loose => isObject(i) && str(i.mnNumber) === mn && i.scopeKey === infoId && i.isCurrent === true,
      )
      for (const i of current) {
        const otherDevice = str(i.deviceCode) !== device
        const otherStation = [i.stationCode, i.accessStationCode].some((c) => str(c) && str(c) !== station)
        if (otherDevice || otherStation || i.matchingStatus !== 'MATCHED' || str(i.deviceSn) !== str(d.sn)) {
          fail(EXTRACTION_MESSAGES.conflict)
        }
      }
      let since: number | null = null
      if (current.length === 1) {
        const active = parseBeijingTime(current[0].activeSince)
        const updated = parseBeijingTime(current[0].updateTime)
        if (active !== null && updated !== null) since = Math.max(active, updated)
      }
      const sourceCode = infoId.slice('factor:'.length)
      const key = JSON.stringify([mn, sourceCode])
      if (seen.has(key)) continue
      seen.add(key)
      sources.push({ mn, sourceCode, since })
    }
  }
  if (!sources.length) fail(EXTRACTION_MESSAGES.noSource)
  return sources
}

const isSafeCount = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0

/** Every realtime record of one MN inside the window, page by page, with each page checked. */
async function readRealtime(
  mn: string,
  window: { start: number; end: number; startTime: string; endTime: string },
  call: (path: string, params: Record<string, unknown>) => Promise<unknown>,
): Promise<Loose[]> {
  const records: Loose[] = []
  const triples = new Set<string>()
  let firstTotal: number | null = null
  for (let page = 1; ; page++) {
    const reply = await call('/hj212-service/time-range-data', {
      mnNumber: mn, dataType: 'REALTIME', startTime: window.startTime, endTime: window.endTime, page, pageSize: PAGE_SIZE,
    })
    if (!isObject(reply) || reply.mnNumber !== mn || reply.dataType !== 'REALTIME' || !Array.isArray(reply.data)) {
      fail(EXTRACTION_MESSAGES.incompletePage)
    }
    const r = reply as Loose
    const data = r.data as unknown[]
    const p = r.pagination
    if (
      !isObject(p) || !isSafeCount(p.totalCount) || p.currentPage !== page || p.pageSize !== PAGE_SIZE ||
      p.currentCount !== data.length || data.length > PAGE_SIZE || typeof p.hasNext !== 'boolean'
    ) {
      fail(EXTRACTION_MESSAGES.incompletePage)
    }
    const pagination = p as Loose & { totalCount: number; hasNext: boolean }
    if (firstTotal === null) firstTotal = pagination.totalCount
    else if (pagination.totalCount !== firstTotal) fail(EXTRACTION_MESSAGES.changed)
    for (const record of data) {
      if (!isObject(record) || record.mnNumber !== mn || record.dataType !== 'REALTIME' || !Array.isArray(record.factorItems)) {
        fail(EXTRACTION_MESSAGES.incompleteRecord)
      }
    }
    for (const record of data as Loose[]) {
      const t = parseBeijingTime(record.dataTime)
      if (t === null || t < window.start || t > window.end) fail(EXTRACTION_MESSAGES.timeOutside)
      const id = record.rawMessageId
      if (id !== null && id !== undefined && String(id) !== '0') {
        const triple = JSON.stringify([id, record.dataTime, record.systemType ?? null])
        if (triples.has(triple)) fail(EXTRACTION_MESSAGES.duplicate)
        triples.add(triple)
      }
    }
    records.push(...(data as Loose[]))
    const total = pagination.totalCount
    if (records.length > total || pagination.hasNext !== records.length < total || (pagination.hasNext && data.length < PAGE_SIZE)) {
      fail(EXTRACTION_MESSAGES.pagingChanged)
    }
    if (!pagination.hasNext) return records
  }
}

function matchesFactor(item: Loose, form: ExtractionForm): boolean {
  const itemCatalog = str(item.catalogKey)
  const formCatalog = str(form.catalogKey)
  const itemBusiness = str(item.businessKey)
  const formBusiness = str(form.businessKey)
  if (itemCatalog && formCatalog) {
    if (itemCatalog !== formCatalog) return false
    return !(itemBusiness && formBusiness) || itemBusiness === formBusiness
  }
  if (itemBusiness && formBusiness) return itemBusiness === formBusiness
  return str(item.monitoringFactors).toLowerCase() === str(form.monitoringFactor).toLowerCase()
}

function candidateReason(item: Loose, business: Loose): string {
  const values = item.values as Loose
  const units = item.units
  const types = item.valueTypes
  if (item.resolutionStatus !== 'RESOLVED') return REASONS.unresolved
  if (!str(item.instanceKey)) return REASONS.noInstance
  if (!isObject(units) || !Object.prototype.hasOwnProperty.call(units, 'rtd')) return REASONS.noUnit
  if (isObject(types) && types.rtd !== undefined && types.rtd !== 'NUMBER') return REASONS.notNumber
  try {
    measurementMetadata({ ...item, values }, { field: 'rtd', business })
  } catch (error) {
    return error instanceof Error ? error.message : String(error)
  }
  return ''
}

function candidateUnit(item: Loose): string {
  const unit = isObject(item.units) ? item.units.rtd : undefined
  if (!isObject(unit)) return ''
  if (unit.status === 'DIMENSIONLESS') return '无量纲'
  return typeof unit.symbol === 'string' ? unit.symbol : ''
}

function autoValueOf(candidates: Candidate[]): number | null {
  if (candidates.length < 1 || candidates.length > 2) return null
  const clean = candidates.every((c) => !c.reason && !c.historyWarning && c.flag === 'N' && typeof c.value === 'number')
  if (!clean) return null
  const first = canonicalDecimal(candidates[0].rawValue)
  if (first === null || candidates.some((c) => canonicalDecimal(c.rawValue) !== first)) return null
  return candidates[0].value
}

/**
 * Reads the realtime candidates of the form's device and factor around its measurement time.
 * `fetch` takes a path and query parameters and answers the envelope's data; `isFresh` tells
 * whether the form still asks for this result.
 */
export async function extractRealtimeReading(
  form: ExtractionForm,
  fetch: ExtractionFetch,
  isFresh: () => boolean,
): Promise<ExtractionResult> {
  const fresh = () => {
    if (!isFresh()) throw new RealtimeExtractionError(EXTRACTION_MESSAGES.stale, STALE_REALTIME_REQUEST)
  }
  const call = async (path: string, params?: Record<string, unknown>) => {
    fresh()
    const answer = await fetch(path, params)
    fresh()
    return answer
  }

  if (!str(form.stationCode) || !str(form.deviceCode) || !str(form.monitoringFactor)) fail(EXTRACTION_MESSAGES.missingChoice)
  const start = parseBeijingTime(form.measurementTime)
  if (start === null) fail(EXTRACTION_MESSAGES.badTime)
  const window = { start: start!, end: start! + 60_000, startTime: formatBeijing(start!, { millis: true }), endTime: formatBeijing(start! + 60_000, { millis: true }) }

  const unit = formUnit(form)
  const business: Loose = { unit: unit.symbol ?? '', unitDefinition: unit, valueField: 'value' }
  if (form.unitDefinition) {
    // The form's declared unit must agree with its unit text.
    measurementMetadata({ unitDefinition: form.unitDefinition, valueField: 'value' }, { business })
  }

  const [inventory, instruments] = await Promise.all([
    call('/hj212-service/device-inventory'),
    call('/hj212-service/instruments'),
  ])
  const sources = resolveSources(form, inventory, instruments)

  const groups = new Map<string, CandidateGroup & { times: number[] }>()
  const mns = [...new Set(sources.map((s) => s.mn))]
  for (const mn of mns) {
    const records = await readRealtime(mn, window, (path, params) => call(path, params))
    records.forEach((record, r) => {
      const recordTime = parseBeijingTime(record.dataTime)!
      ;(record.factorItems as unknown[]).forEach((raw, i) => {
        if (!isObject(raw) || !isObject(raw.values)) fail(EXTRACTION_MESSAGES.incompleteFactor)
        const item = raw as Loose
        const source = sources.find((s) => s.mn === mn && s.sourceCode === str(item.sourceCode))
        if (!source || !matchesFactor(item, form)) return
        const identity = str(item.catalogKey) || str(item.businessKey) || str(item.monitoringFactors)
        const instance = str(item.instanceKey)
        const key = JSON.stringify([mn, source.sourceCode, instance, identity])
        const label = [mn, source.sourceCode, instance].filter(Boolean).join(' · ')
        if (!groups.has(key)) groups.set(key, { key, label, candidates: [], autoValue: null, times: [] })
        const values = item.values as Loose
        const hasRtd = Object.prototype.hasOwnProperty.call(values, 'rtd')
        const rawRtd = hasRtd ? values.rtd : null
        const value = hasRtd ? decimalValue(rawRtd) : null
        let reason = !hasRtd ? REASONS.noRtd : value === null ? REASONS.badRtd : ''
        const later = candidateReason(item, business)
        if (!reason) reason = later
        const historyWarning = source.since === null ? HISTORY.unknown : recordTime < source.since ? HISTORY.older : ''
        const group = groups.get(key)!
        group.candidates.push({
          key: `${key}|${r}|${i}`,
          time: String(record.dataTime),
          value,
          rawValue: rawRtd,
          unit: candidateUnit(item),
          flag: values.flag === undefined || values.flag === null ? '' : String(values.flag).trim(),
          reason,
          historyWarning,
          sourceLabel: label,
        })
        group.times.push(recordTime)
      })
    })
  }

  const result: CandidateGroup[] = []
  for (const group of groups.values()) {
    const order = group.candidates.map((c, i) => ({ c, t: group.times[i], i }))
    order.sort((a, b) => a.t - b.t || a.i - b.i)
    const candidates = order.map((o) => o.c)
    result.push({ key: group.key, label: group.label, candidates, autoValue: autoValueOf(candidates) })
  }
  fresh()
  return { startTime: window.startTime, endTime: window.endTime, groups: result }
}
