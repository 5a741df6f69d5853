// What a comparison record must hold before it is sent and after it is read back.

export const CHECK_MESSAGES = Object.freeze({
  shape: '比对记录结构不明确，请重新打开表单',
  incomplete: '请重新读取完整比对项目后保存',
  items: '比对项目身份或配置版本不完整或重复',
  detailFactor: '明细因子未包含在本次比对项目中，或测量来源身份缺失',
  badRef: '比对来源版本无效，请重新选择来源',
  needsSource: '实际比对数据必须引用测量来源版本',
  detailIds: '比对明细身份不匹配，请重新读取原记录',
  itemIds: '比对项目身份不匹配，请重新读取原记录',
  detailItem: '比对明细与项目不匹配，请重新读取原记录',
  changed: '读取期间记录已变化，请重新打开',
  itemsChanged: '项目读取期间记录已变化，请重新打开',
})

type Obj = Record<string, unknown>
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v)
const positiveInt = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v > 0
const REF_FIELDS = ['sourceRef', 'referenceRef', 'verificationRef'] as const
const SOURCE_TYPES = new Set(['STATION_MEASUREMENT', 'VERIFICATION_ITEM'])

export function validRef(ref: unknown): boolean {
  return isObj(ref) && SOURCE_TYPES.has(String(ref.sourceType)) && positiveInt(ref.sourceId) && positiveInt(ref.versionId)
}

const present = (v: unknown) => v !== null && v !== undefined && v !== ''

function itemsProblem(items: unknown): string {
  if (!Array.isArray(items) || !items.length) return CHECK_MESSAGES.incomplete
  const projects = new Set<unknown>()
  const factors = new Set<string>()
  for (const it of items) {
    if (!isObj(it)) return CHECK_MESSAGES.items
    const factor = typeof it.monitoringFactors === 'string' ? it.monitoringFactors.trim() : ''
    const version = it.configurationVersion
    if (!positiveInt(it.deviceProjectId) || projects.has(it.deviceProjectId) || !(typeof version === 'number' && Number.isInteger(version) && version >= 1) ||
      !factor || factors.has(factor) || !present(it.clientKey) || !Array.isArray(it.referenceAssignments)) return CHECK_MESSAGES.items
    projects.add(it.deviceProjectId)
    factors.add(factor)
  }
  return ''
}

function detailsProblem(items: Obj[], details: unknown): string {
  if (!Array.isArray(details) || !details.length) return CHECK_MESSAGES.incomplete
  for (const d of details) {
    if (!isObj(d)) return CHECK_MESSAGES.detailFactor
    const item = items.find((it) => (d.comparisonItemId !== null && d.comparisonItemId !== undefined && it.id === d.comparisonItemId) || it.deviceProjectId === d.deviceProjectId)
    if (!item || item.monitoringFactors !== d.monitoringFactors || typeof d.sourceGroupKey !== 'string') return CHECK_MESSAGES.detailFactor
    for (const f of REF_FIELDS) if (present(d[f]) && !validRef(d[f])) return CHECK_MESSAGES.badRef
    const carries = [d.measuredValue, d.comparisonValue1, d.comparisonValue2, d.measurementTime, d.sampleNumber, d.referenceRef, d.verificationRef].some(present)
    if (carries && !present(d.sourceRef)) return CHECK_MESSAGES.needsSource
  }
  return ''
}

/** The submission's envelope: exactly `record` and `details`, schema 3, items and details whole. */
export function envelopeProblem(envelope: unknown): string {
  if (!isObj(envelope) || Object.keys(envelope).sort().join(',') !== 'details,record' || !isObj(envelope.record)) return CHECK_MESSAGES.shape
  const record = envelope.record
  if (record.schemaVersion !== 3) return CHECK_MESSAGES.incomplete
  return itemsProblem(record.comparisonItems) || detailsProblem(record.comparisonItems as Obj[], envelope.details)
}

/** A record read back for editing: as above, plus its details and items belong to it. */
export function readBackProblem(record: unknown, details: unknown): string {
  if (!isObj(record)) return CHECK_MESSAGES.shape
  const base = envelopeProblem({ record, details })
  if (base) return base
  const rows = details as Obj[]
  const ids = rows.map((d) => d.id)
  if (ids.some((id) => !positiveInt(id)) || new Set(ids).size !== ids.length || rows.some((d) => d.comparisonRecordId !== record.id)) return CHECK_MESSAGES.detailIds
  const items = record.comparisonItems as Obj[]
  if (items.some((it) => !positiveInt(it.id))) return CHECK_MESSAGES.itemIds
  const itemFactors = new Set(items.map((it) => it.monitoringFactors))
  const detailFactors = new Set(rows.map((d) => d.monitoringFactors))
  if ([...detailFactors].some((f) => !itemFactors.has(f)) || rows.some((d) => !items.some((it) => it.id === d.comparisonItemId))) return CHECK_MESSAGES.detailItem
  return ''
}

const IDENTITY = ['id', 'recordNumber', 'version', 'stationCode', 'deviceCode', 'ledgerStatus', 'resultStatus', 'labResultPending', 'approvalScope'] as const

/** Whether two reads of a record name the same record in the same state. */
export function sameRecordState(a: unknown, b: unknown): boolean {
  if (!isObj(a) || !isObj(b)) return false
  return IDENTITY.every((k) => JSON.stringify(a[k] ?? null) === JSON.stringify(b[k] ?? null))
}
