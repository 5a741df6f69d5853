// Factor metadata of HJ 212 packets: the factor map, values, units and the rule by
// which a ledger may take a measured value into business data.

export type Loose = Record<string, unknown>

export const isObject = (value: unknown): value is Loose =>
  typeof value === 'object' && value !== null && !Array.isArray(value)

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

export const isBlank = (value: unknown): boolean =>
  value === null || value === undefined || (typeof value === 'string' && value.trim() === '')

// ---- field vocabulary -------------------------------------------------------------

export const VALUE_FIELDS: readonly string[] = Object.freeze([
  'rtd', 'avg', 'min', 'max', 'cou', 'value', 'rtdcorr', 'avgcorr', 'wcrtd', 'wcavg', 'wcmin', 'wcmax',
  'rawrtd', 'rawavg', 'rawmin', 'rawmax', 'zsrtd', 'zsavg', 'zsmin', 'zsmax', 'samplerd', 'standardvalue',
  'data', 'daydata', 'nightdata', 'rs', 'rt',
])

export const NON_MEASUREMENT_FIELDS: readonly string[] = Object.freeze([
  'flag', 'eflag', 'resulttype', 'sampletype', 'sampletime', 'completetime',
])

export const FIELD_LABELS: Readonly<Record<string, string>> = Object.freeze({
  rtd: '实时值', value: '数值', avg: '平均值', min: '最小值', max: '最大值', cou: '排放量',
  samplerd: '示值', standardvalue: '标液浓度', resulttype: '核查结果', rtdcorr: '实时修正值',
  avgcorr: '平均修正值', wcrtd: '核查实时值', wcavg: '核查平均值', wcmin: '核查最小值', wcmax: '核查最大值',
  sampletime: '采样时间', rawrtd: '原始实时值', rawavg: '原始平均值', rawmin: '原始最小值', rawmax: '原始最大值',
  zsrtd: '折算实时值', zsavg: '折算平均值', zsmin: '折算最小值', zsmax: '折算最大值', data: '监测值',
  daydata: '昼间值', nightdata: '夜间值', rs: '运行状态', rt: '运行时长', eflag: '设备标记',
  sampletype: '样品类型', completetime: '完成时间',
})

export const fieldLabel = (field: string): string => FIELD_LABELS[field] ?? field

export const INFO_CODE = /^i\d{5}$/

// ---- factor map ---------------------------------------------------------------------

export type Factor = Loose

const firstText = (...values: unknown[]): string => {
  for (const v of values) if (typeof v === 'string' && v !== '') return v
  return ''
}

/** Factors of one packet keyed by their identity; duplicates get "#" and their index. */
export function factorMap(packet: Loose): Record<string, Factor> {
  const map: Record<string, Factor> = {}
  if (Array.isArray(packet.factorItems)) {
    packet.factorItems.forEach((item, index) => {
      if (!isObject(item)) return
      let key = JSON.stringify([
        firstText(item.catalogKey, item.businessKey, item.monitoringFactors),
        firstText(item.instanceKey),
        firstText(item.sourceCode),
      ])
      if (key in map) key = `${key}#${index}`
      const { values, ...own } = item
      map[key] = {
        ...(isObject(values) ? values : {}),
        ...own,
        units: isObject(own.units) ? own.units : {},
        protocolVersion: packet.protocolVersion,
        dictionaryRevision: packet.dictionaryRevision,
        sampleDictionaryRevision: packet.sampleDictionaryRevision,
      }
    })
    return map
  }
  const legacy = isObject(packet.factorsData) ? packet.factorsData : isObject(packet.factors) ? packet.factors : undefined
  for (const [key, entry] of Object.entries(legacy ?? {})) {
    if (!isObject(entry)) continue
    map[key] = { ...entry, monitoringFactors: entry.monitoringFactors ?? key, sourceCode: entry.sourceCode ?? key }
  }
  return map
}

/** A query result with its factor map stored as `factorsData`. */
export function withFactorMap<T extends Loose>(packet: T): T & { factorsData: Record<string, Factor> } {
  return { ...packet, factorsData: factorMap(packet) }
}

// ---- values -------------------------------------------------------------------------

export function rawValue(factor: Factor | null | undefined, field: string): unknown {
  if (!factor) return undefined
  const values = factor.values
  if (isObject(values) && Object.prototype.hasOwnProperty.call(values, field)) return values[field]
  return factor[field]
}

export function valueType(factor: Factor | null | undefined, field: string): string {
  const types = factor?.valueTypes
  const t = isObject(types) ? types[field] : undefined
  return typeof t === 'string' && t ? t : 'UNKNOWN'
}

export function numericValue(factor: Factor | null | undefined, field: string): number | null {
  if (valueType(factor, field) !== 'NUMBER') return null
  const raw = rawValue(factor, field)
  if (typeof raw === 'number') return Number.isFinite(raw) ? raw : null
  if (typeof raw === 'string' && raw.trim() !== '') {
    const n = Number(raw.trim())
    return Number.isFinite(n) ? n : null
  }
  return null
}

// ---- units --------------------------------------------------------------------------

export type UnitStatus = 'KNOWN' | 'DIMENSIONLESS' | 'NOT_APPLICABLE' | 'UNSPECIFIED'

export interface UnitDefinition {
  symbol: string | null
  status: UnitStatus | string
}

export const UNSPECIFIED: Readonly<UnitDefinition> = Object.freeze({ symbol: null, status: 'UNSPECIFIED' })
export const NOT_APPLICABLE: Readonly<UnitDefinition> = Object.freeze({ symbol: null, status: 'NOT_APPLICABLE' })
const unspecified = (): UnitDefinition => ({ ...UNSPECIFIED })
const notApplicable = (): UnitDefinition => ({ ...NOT_APPLICABLE })

export function isValidUnit(unit: unknown): unit is UnitDefinition {
  if (!isObject(unit)) return false
  if (unit.status === 'KNOWN') return typeof unit.symbol === 'string' && unit.symbol.trim() !== ''
  return ['DIMENSIONLESS', 'NOT_APPLICABLE', 'UNSPECIFIED'].includes(String(unit.status)) && unit.symbol === null
}

export function unitText(unit: UnitDefinition | null | undefined): string {
  if (unit?.status === 'KNOWN' && typeof unit.symbol === 'string') return unit.symbol
  if (unit?.status === 'DIMENSIONLESS') return '无量纲'
  if (unit?.status === 'NOT_APPLICABLE') return ''
  return '单位未配置'
}

const METADATA_STATUSES = ['RESOLVED', 'CONFLICT', 'UNKNOWN', 'CONFIGURATION_REQUIRED']

/** The factor's metadata status; undefined when neither the factor nor its snapshot names one. */
export function metadataStatus(factor: Factor | null | undefined): string | undefined {
  if (!factor) return undefined
  const own = factor.metadataStatus
  const snapshot = isObject(factor.sourceSnapshot) ? factor.sourceSnapshot.status : undefined
  const value = own !== undefined && own !== null ? own : snapshot
  if (value === undefined || value === null) return undefined
  return METADATA_STATUSES.includes(String(value)) ? String(value) : 'UNKNOWN'
}

const NON_VALUE_TYPES = ['ENUM', 'TIMESTAMP', 'TEXT']

/** Unit of a field as business data must see it. */
export function strictUnit(factor: Factor | null | undefined, field: string): UnitDefinition {
  if (!factor || metadataStatus(factor) === 'UNKNOWN') return unspecified()
  if (NON_VALUE_TYPES.includes(valueType(factor, field))) return notApplicable()
  if (isObject(factor.units)) {
    const unit = factor.units[field]
    return isValidUnit(unit) ? { symbol: unit.symbol, status: unit.status } : unspecified()
  }
  if (isValidUnit(factor.unitDefinition)) return { symbol: factor.unitDefinition.symbol, status: factor.unitDefinition.status }
  return unspecified()
}

const LEGACY_UNIT_FIELDS = new Set([
  'rtd', 'avg', 'min', 'max', 'value', 'samplerd', 'standardvalue', 'rtdcorr', 'avgcorr', 'rtdValue',
  'monitoringValue', 'factorValue', 'numericValue', 'upperLimit', 'lowerLimit', 'zrtgValue', 'verificationValue',
])

/** Unit of a field as tables show it; older single-unit factors still show their unit. */
export function displayUnit(factor: Factor | null | undefined, field = 'rtd'): UnitDefinition {
  if (!factor || metadataStatus(factor) === 'UNKNOWN') return unspecified()
  if (NON_MEASUREMENT_FIELDS.includes(field)) return notApplicable()
  const ownUnits = isObject(factor.units)
  // The legacy single unit never applies to the emission amount.
  if (field === 'cou' && !ownUnits && factor.valueField !== 'cou') return unspecified()
  const types = factor.valueTypes
  const hasUnitDefinition = factor.unitDefinition !== undefined && factor.unitDefinition !== null
  if (ownUnits || hasUnitDefinition || (isObject(types) && types[field] !== undefined)) {
    return strictUnit(factor, field)
  }
  const legacy = text(factor.unit).trim()
  if (LEGACY_UNIT_FIELDS.has(field) && legacy) return { symbol: legacy, status: 'KNOWN' }
  return unspecified()
}

export function normalizeUnitSymbol(symbol: unknown): string {
  return text(symbol).trim().replace(/[µμ]/g, 'u').replace(/³/g, '3').replace(/\s+/g, '').toLowerCase()
}

export function sameUnit(a: UnitDefinition, b: UnitDefinition): boolean {
  if (a.status !== b.status) return false
  return a.status !== 'KNOWN' || normalizeUnitSymbol(a.symbol) === normalizeUnitSymbol(b.symbol)
}

// ---- taking a value into business data ------------------------------------------------

export const INVALID_MEASUREMENT_METADATA = 'INVALID_MEASUREMENT_METADATA'

export const METADATA_MESSAGES = Object.freeze({
  unbound: '因子业务身份待绑定，请确认后再创建业务数据',
  configurationRequired: '因子标准身份已确定，测量单位配置待补；请完善配置后再创建业务数据',
  conflict: '因子来源元数据存在冲突，请先消解后再创建业务数据',
  unknown: '因子元数据未解析，单位未配置；请完善来源后再创建业务数据',
  unit: '测量单位未配置或不适用，请补全来源单位后再导入、计算或提交',
  mismatch: '测量来源单位与当前业务单位不一致，请先核对并显式换算',
})

export class MeasurementMetadataError extends Error {
  readonly code = INVALID_MEASUREMENT_METADATA
  readonly errorCode = INVALID_MEASUREMENT_METADATA
  constructor(message: string) {
    super(message)
    this.name = 'MeasurementMetadataError'
  }
}

/** The metadata fields a business record carries over from its factor. */
export const METADATA_FIELDS: readonly string[] = Object.freeze([
  'units', 'valueTypes', 'instanceKey', 'sourceCode', 'protocolVersion', 'dictionaryRevision',
  'sampleDictionaryRevision', 'metadataIssues', 'businessKey', 'catalogKey', 'baseBusinessKey', 'category',
  'bindingStatus', 'defaultProtocol', 'unitVariants', 'sourceSnapshot', 'metadataStatus', 'conflictingFields',
])

const RECORD_FIELDS = ['unit', 'unitDefinition', 'valueField', ...METADATA_FIELDS]

function bindingStatusOf(factor: Factor): unknown {
  if (factor.bindingStatus !== undefined && factor.bindingStatus !== null) return factor.bindingStatus
  return isObject(factor.sourceSnapshot) ? factor.sourceSnapshot.bindingStatus : undefined
}

/** The checked unit of a factor's value field; throws when the factor may not feed business data. */
export function checkedUnit(factor: Factor, field?: string): { unit: UnitDefinition; field: string } {
  if (bindingStatusOf(factor) === 'UNBOUND') throw new MeasurementMetadataError(METADATA_MESSAGES.unbound)
  const status = metadataStatus(factor)
  if (status === 'CONFIGURATION_REQUIRED') throw new MeasurementMetadataError(METADATA_MESSAGES.configurationRequired)
  if (status === 'CONFLICT') throw new MeasurementMetadataError(METADATA_MESSAGES.conflict)
  if (status === 'UNKNOWN') throw new MeasurementMetadataError(METADATA_MESSAGES.unknown)
  const valueField = field || text(factor.valueField) || 'value'
  const unit = displayUnit(factor, valueField)
  if (!isValidUnit(unit) || (unit.status !== 'KNOWN' && unit.status !== 'DIMENSIONLESS')) {
    throw new MeasurementMetadataError(METADATA_MESSAGES.unit)
  }
  return { unit, field: valueField }
}

/**
 * The fields a business record receives from a factor whose value it takes. With a
 * business record to compare with, that record passes the same check and must carry
 * the same unit.
 */
export function measurementMetadata(factor: Factor, options: { field?: string; business?: Loose } = {}): Loose {
  const { unit, field } = checkedUnit(factor, options.field)
  if (options.business) {
    const { unit: businessUnit } = checkedUnit(options.business)
    if (!sameUnit(unit, businessUnit)) throw new MeasurementMetadataError(METADATA_MESSAGES.mismatch)
  }
  const out: Loose = {
    unit: unit.status === 'KNOWN' ? unit.symbol ?? '' : '',
    unitDefinition: { symbol: unit.symbol, status: unit.status },
    valueField: field,
  }
  for (const name of METADATA_FIELDS) {
    if (factor[name] !== undefined) out[name] = structuredCloneSafe(factor[name])
  }
  return out
}

function structuredCloneSafe<T>(value: T): T {
  return value === null || typeof value !== 'object' ? value : (JSON.parse(JSON.stringify(value)) as T)
}

/** Replaces a record's measurement metadata: every such field is removed before the new ones are written. */
export function replaceMeasurementMetadata<T extends Loose>(record: T, metadata: Loose): T {
  const out: Loose = { ...record }
  for (const name of RECORD_FIELDS) delete out[name]
  return Object.assign(out, metadata) as T
}

// ---- main value and display name --------------------------------------------------------

const MAIN_FIELD_ORDER = ['rtd', 'avg', 'value', 'data', 'daydata', 'nightdata', 'rs', 'rt', ...VALUE_FIELDS]

export function mainValueField(factor: Factor | null | undefined, dataType?: string): string {
  if (dataType === 'CHECK') return 'samplerd'
  for (const field of MAIN_FIELD_ORDER) if (!isBlank(rawValue(factor, field))) return field
  return 'rtd'
}

const BARE_CODE = [/^[a-z]\d{3,}x{0,2}$/i, /^hj\s*212[-_]/i, /^(hj212:|row:|\[|\{)/i]

/** A text that is a protocol code rather than a name. */
export function isBareCode(value: string): boolean {
  return BARE_CODE.some((re) => re.test(value))
}

export const UNNAMED_FACTOR = '未命名因子'

function cleanedName(factor: Factor): string {
  let name = text(factor.factorName).trim()
  const instance = text(factor.instanceKey)
  if (instance && name.endsWith(` · ${instance}`)) name = name.slice(0, -(` · ${instance}`.length)).trim()
  const source = text(factor.sourceCode).trim()
  if (source && isBareCode(source)) {
    for (const suffix of [`（${source}）`, `(${source})`]) {
      if (name.endsWith(suffix)) {
        name = name.slice(0, -suffix.length).trim()
        break
      }
    }
  }
  return name && !isBareCode(name) ? name : ''
}

export function factorDisplayName(factor: Factor | null | undefined, key = ''): string {
  const f = factor ?? {}
  let code = (text(f.monitoringFactors).trim() || key).trim()
  if (code && isBareCode(code)) code = ''
  const name = cleanedName(f)
  if (name && code) {
    if (name === code || name.endsWith(`（${code}）`) || name.endsWith(`(${code})`)) return name
    return `${name}（${code}）`
  }
  return name || code || UNNAMED_FACTOR
}

/** How well a factor names its column: a real name, better still one from `factorName`. */
export function nameScore(factor: Factor, key = ''): number {
  return (factorDisplayName(factor, key) !== UNNAMED_FACTOR ? 1 : 0) + (cleanedName(factor) ? 2 : 0)
}
