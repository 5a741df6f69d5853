// The data table of HJ 212 packets: one column per monitoring factor, leaves per value kind.
import {
  displayUnit,
  factorDisplayName,
  factorMap,
  fieldLabel,
  INFO_CODE,
  isBlank,
  isObject,
  nameScore,
  NON_MEASUREMENT_FIELDS,
  rawValue,
  unitText,
  VALUE_FIELDS,
  type Factor,
  type Loose,
  type UnitDefinition,
} from './factors'
import { describeFlag, type Tone } from './flags'

export type TableMode = 'check' | 'statistics' | 'realtime'
export type LeafKind = 'value' | 'realtime' | 'result' | 'flag' | 'cou'

export interface Leaf {
  id: string
  kind: LeafKind
  label: string
  /** Field read by the leaf; realtime and average leaves pick theirs per factor. */
  field: string
  title: string
  minWidth: number
}

export interface Column {
  key: string
  name: string
  title: string
  unitText: string
  mixed: boolean
  couMixed: boolean
  leaves: Leaf[]
}

export interface Cell {
  text: string
  unit?: string
  tone?: Tone
  flag?: { text: string; tone: Tone }
}

export interface DetailItem {
  factor: string
  field: string
  label: string
  text: string
}

export interface Row {
  key: string
  time: string
  packet: Loose
  cells: Record<string, Cell>
  details: DetailItem[]
}

export interface DataTableModel {
  mode: TableMode
  dataType: string
  columns: Column[]
  rows: Row[]
  hasDetails: boolean
}

export function tableMode(dataType: string | undefined): TableMode {
  if (dataType === 'CHECK') return 'check'
  if (dataType && ['MINUTE', 'HOURLY', 'DAILY', 'HOUR', 'DAY'].includes(dataType)) return 'statistics'
  return 'realtime'
}

const REALTIME_FIELDS = ['rtd', 'value', 'avg', 'data', 'daydata', 'nightdata', 'rs', 'rt']

export function realtimeField(factor: Factor | undefined): string {
  for (const field of REALTIME_FIELDS) if (!isBlank(rawValue(factor, field))) return field
  return 'rtd'
}

function leafField(leaf: Leaf, factor: Factor | undefined): string {
  if (leaf.kind === 'realtime') return realtimeField(factor)
  if (leaf.kind === 'value' && leaf.field === 'avg' && isBlank(rawValue(factor, 'avg')) && !isBlank(rawValue(factor, 'value'))) {
    return 'value'
  }
  return leaf.field
}

export function resultCell(value: unknown): Cell {
  if (isBlank(value)) return { text: '未上传', tone: 'info' }
  const v = String(value).trim()
  if (v === '1') return { text: '通过', tone: 'success' }
  if (v === '0') return { text: '未通过', tone: 'danger' }
  return { text: `未知（${v}）`, tone: 'info' }
}

const unitKey = (u: UnitDefinition) => `${u.status}|${u.status === 'KNOWN' ? u.symbol : ''}`

function declaresUnit(factor: Factor, field: string): boolean {
  if (isObject(factor.units)) return factor.units[field] !== undefined
  return (factor.unitDefinition !== undefined && factor.unitDefinition !== null) || !isBlank(factor.unit)
}

/** Distinct display units of some fields over the factors that show a value there (else declare a unit). */
function columnUnits(factors: Factor[], fieldsOf: (factor: Factor) => string[]): UnitDefinition[] {
  const collect = (accept: (factor: Factor, field: string) => boolean) => {
    const found = new Map<string, UnitDefinition>()
    for (const factor of factors) {
      for (const field of fieldsOf(factor)) {
        if (!accept(factor, field)) continue
        const unit = displayUnit(factor, field)
        found.set(unitKey(unit), unit)
      }
    }
    return [...found.values()]
  }
  const withValues = collect((factor, field) => !isBlank(rawValue(factor, field)))
  return withValues.length ? withValues : collect(declaresUnit)
}

function unitSummary(units: UnitDefinition[]): { text: string; mixed: boolean } {
  if (units.length > 1) return { text: '单位见数据', mixed: true }
  if (units.length === 1) return { text: unitText(units[0]), mixed: false }
  return { text: '', mixed: false }
}

function leavesFor(mode: TableMode, dataType: string, hasCou: boolean): Omit<Leaf, 'id' | 'title'>[] {
  const leaves: Omit<Leaf, 'id' | 'title'>[] = []
  if (mode === 'check') {
    leaves.push({ kind: 'value', label: '示值', field: 'samplerd', minWidth: 108 })
    leaves.push({ kind: 'value', label: '标液浓度', field: 'standardvalue', minWidth: 108 })
    leaves.push({ kind: 'result', label: '结果', field: 'resulttype', minWidth: 108 })
  } else if (mode === 'statistics') {
    leaves.push({ kind: 'value', label: '平均值', field: 'avg', minWidth: 108 })
    leaves.push({ kind: 'value', label: '最大值', field: 'max', minWidth: 108 })
    leaves.push({ kind: 'value', label: '最小值', field: 'min', minWidth: 108 })
  } else {
    leaves.push({ kind: 'realtime', label: dataType === 'STATUS' ? '数值' : '实时值', field: 'rtd', minWidth: 148 })
  }
  if (hasCou) leaves.push({ kind: 'cou', label: '排放量', field: 'cou', minWidth: 108 })
  if (mode !== 'realtime') leaves.push({ kind: 'flag', label: '标记', field: 'flag', minWidth: 84 })
  return leaves
}

function rowKeys(packets: Loose[], dataType: string): string[] {
  const seen = new Map<string, number>()
  return packets.map((p) => {
    const type = typeof p.dataType === 'string' && p.dataType ? p.dataType : dataType
    const base = !isBlank(p.id)
      ? `${String(p.id)}|${type}`
      : JSON.stringify([p.mnNumber ?? null, type, p.protocolVersion ?? null, p.dataTime ?? null, p.qnTime ?? null, p.createdAt ?? null])
    const count = seen.get(base) ?? 0
    seen.set(base, count + 1)
    return count ? `${base}#${count}` : base
  })
}

export function rowTime(packet: Loose): string {
  for (const v of [packet.dataTime, packet.qnTime]) if (!isBlank(v)) return String(v)
  return '—'
}

function measurementText(factor: Factor, field: string): string {
  const raw = rawValue(factor, field)
  if (isBlank(raw)) return ''
  if (field === 'resulttype') return resultCell(raw).text
  const unit = unitText(displayUnit(factor, field))
  return unit ? `${String(raw)} ${unit}` : String(raw)
}

function ownFields(factor: Factor): string[] {
  const names = new Set(Object.keys(factor))
  if (isObject(factor.values)) for (const k of Object.keys(factor.values)) names.add(k)
  return [...names]
}

/** Builds the table of some packets; without a given type the first packet's type decides. */
export function buildDataTable(packets: readonly Loose[], dataType?: string): DataTableModel {
  const type = dataType || (typeof packets[0]?.dataType === 'string' ? (packets[0].dataType as string) : '')
  const mode = tableMode(type)
  const maps = packets.map((p) => factorMap(p))

  // One representative per factor key: the best-named one, the first on a tie.
  const representative = new Map<string, { factor: Factor; score: number }>()
  for (const map of maps) {
    for (const [key, factor] of Object.entries(map)) {
      const score = nameScore(factor, key)
      const held = representative.get(key)
      if (!held || score > held.score) representative.set(key, { factor, score })
    }
  }
  const keys = [...representative.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))

  const columns: Column[] = keys.map((key, index) => {
    const factors = maps.map((m) => m[key]).filter((f): f is Factor => !!f)
    const hasCou = factors.some((f) => !isBlank(rawValue(f, 'cou')))
    const bare = leavesFor(mode, type, hasCou)
    const measured = bare.filter((l) => l.kind === 'value' || l.kind === 'realtime')
    const main = unitSummary(columnUnits(factors, (f) => measured.map((l) => leafField({ ...l, id: '', title: '' }, f))))
    const cou = unitSummary(hasCou ? columnUnits(factors, () => ['cou']) : [])
    const name = factorDisplayName(representative.get(key)!.factor, key)
    const single = bare.length === 1
    const leaves: Leaf[] = bare.map((l, i) => ({
      ...l,
      id: `c${index}_${i}`,
      title: l.kind === 'cou' ? (cou.text ? `排放量（${cou.text}）` : '排放量') : l.label,
      minWidth: single ? Math.max(190, l.minWidth) : l.minWidth,
    }))
    return {
      key,
      name,
      title: main.text ? `${name} · ${main.text}` : name,
      unitText: main.text,
      mixed: main.mixed,
      couMixed: cou.mixed,
      leaves,
    }
  })

  const keysOfRows = rowKeys([...packets], type)
  const rows: Row[] = packets.map((packet, r) => {
    const map = maps[r]
    const cells: Record<string, Cell> = {}
    const details: DetailItem[] = []
    for (const column of columns) {
      const factor = map[column.key]
      const shown = new Set<string>()
      let mainField = ''
      for (const leaf of column.leaves) {
        if (!factor) {
          cells[leaf.id] = { text: '—' }
          continue
        }
        const field = leafField(leaf, factor)
        shown.add(field)
        if (leaf.kind === 'flag') {
          const flag = describeFlag(rawValue(factor, 'flag'))
          cells[leaf.id] = { text: flag.shortText, tone: flag.tone }
          continue
        }
        if (leaf.kind === 'result') {
          cells[leaf.id] = resultCell(rawValue(factor, field))
          continue
        }
        if (!mainField && leaf.kind !== 'cou') mainField = field
        const raw = rawValue(factor, field)
        const mixed = leaf.kind === 'cou' ? column.couMixed : column.mixed
        const cell: Cell = isBlank(raw) ? { text: '—' } : { text: String(raw) }
        if (!isBlank(raw) && mixed) cell.unit = unitText(displayUnit(factor, field))
        if (leaf.kind === 'realtime') {
          const flag = describeFlag(rawValue(factor, 'flag'))
          cell.flag = { text: flag.shortText, tone: flag.tone }
        }
        cells[leaf.id] = cell
      }
      if (!factor) continue
      const candidates = new Set<string>([...VALUE_FIELDS, ...NON_MEASUREMENT_FIELDS])
      if (isObject(factor.valueTypes)) for (const k of Object.keys(factor.valueTypes)) candidates.add(k)
      for (const k of ownFields(factor)) if (INFO_CODE.test(k)) candidates.add(k)
      candidates.delete('flag')
      const mainRaw = mainField ? rawValue(factor, mainField) : undefined
      for (const field of candidates) {
        if (shown.has(field)) continue
        const raw = rawValue(factor, field)
        if (isBlank(raw) || isObject(raw) || Array.isArray(raw)) continue
        if (field === 'value' && !isBlank(mainRaw) && String(raw) === String(mainRaw)) continue
        details.push({ factor: column.name, field, label: fieldLabel(field), text: measurementText(factor, field) })
      }
    }
    return { key: keysOfRows[r], time: rowTime(packet), packet, cells, details }
  })

  return { mode, dataType: type, columns, rows, hasDetails: rows.some((r) => r.details.length > 0) }
}
