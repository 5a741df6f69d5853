// Names of stations and organisations as records carry them: often missing, stale or placeholders.

export type EntityKind = 'station' | 'organization'

const PLACEHOLDERS: ReadonlySet<string> = new Set(['-', '—', '未知', '未关联', '未绑定站点'])

/** A code as trimmed text; numbers count, anything else gives "". */
export function codeText(value: unknown): string {
  if (typeof value === 'string') return value.trim()
  if (typeof value === 'number' && Number.isFinite(value)) return String(value)
  return ''
}

/** The usable name in a value, or "" when it is missing or only a placeholder. */
export function cleanEntityName(value: unknown, code: unknown = ''): string {
  if (typeof value !== 'string') return ''
  const text = value.trim()
  const own = codeText(code)
  if (text === '' || PLACEHOLDERS.has(text)) return ''
  if (own !== '' && text === own) return ''
  if (text.startsWith('未识别组织') || text.includes('名称暂不可用')) return ''
  if (text.startsWith('正在加载') && text.indexOf('名称', '正在加载'.length) >= 0) return ''
  if (own === '') return text
  let name = text
  for (const suffix of ['（' + own + '）', '(' + own + ')']) {
    if (name.endsWith(suffix)) {
      name = name.slice(0, -suffix.length).trim()
      break
    }
  }
  return name === '' || name === own ? '' : name
}

export const NAME_FIELDS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  stationCode: ['stationName', 'stationDisplayName', '_stationName'],
  accessStationCode: ['accessStationName', 'stationName'],
  usedByStation: ['usedByStationName', 'stationName'],
  station: ['stationName'],
  orgCode: ['orgName', 'enterpriseName', 'enterpriseOrgName'],
  operatorCode: ['operatorName', 'operatorOrgName'],
  sourceOrg: ['sourceOrgName'],
  targetOrg: ['targetOrgName'],
  enterpriseCode: ['enterpriseName'],
})

export function nameFieldsFor(field: string): readonly string[] {
  return NAME_FIELDS[field] ?? [field.replace(/Code$/, 'Name')]
}

export function kindOfField(field: string): EntityKind {
  return field.toLowerCase().includes('station') ? 'station' : 'organization'
}

export interface EntityReference {
  kind: EntityKind
  code: string
  name: string
}

/** Kind, code and clean name of the entity a record refers to through `field`. */
export function readEntityRecord(record: unknown, field = 'stationCode'): EntityReference {
  const row = record && typeof record === 'object' ? (record as Record<string, unknown>) : {}
  const code = codeText(row[field])
  let name = ''
  for (const nameField of nameFieldsFor(field)) {
    name = cleanEntityName(row[nameField], code)
    if (name) break
  }
  return { kind: kindOfField(field), code, name }
}
