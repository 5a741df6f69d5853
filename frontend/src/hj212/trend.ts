// The trend of queried packets: one series per factor over time, with the flagged points marked.
// It plots the value the data table shows first for the factor (realtime value, average, check reading).
import { displayUnit, factorDisplayName, factorMap, isBlank, isObject, nameScore, rawValue, unitText, type Factor, type Loose } from './factors'
import { describeFlag, type FlagView } from './flags'
import { realtimeField, tableMode } from './table'
import { parseBeijingTime } from '@/shared/beijingTime'

export interface TrendSeries {
  key: string
  name: string
  /** Unit text of the plotted field; "单位见数据" when the packets disagree. */
  unit: string
  field: string
  /** One entry per time of the trend; null where the packet has no number for the factor. */
  values: (number | null)[]
  /** The flag of each point that carries one other than N; null elsewhere. */
  flags: (FlagView | null)[]
  flaggedCount: number
}

export interface Trend {
  /** Milliseconds since 1970, ascending. */
  times: number[]
  series: TrendSeries[]
}

const MIXED_UNITS = '单位见数据'

function plottedField(mode: ReturnType<typeof tableMode>, factor: Factor): string {
  if (mode === 'check') return 'samplerd'
  if (mode === 'statistics') return isBlank(rawValue(factor, 'avg')) && !isBlank(rawValue(factor, 'value')) ? 'value' : 'avg'
  return realtimeField(factor)
}

function numberOf(raw: unknown): number | null {
  if (typeof raw === 'number') return Number.isFinite(raw) ? raw : null
  if (typeof raw === 'string' && raw.trim() !== '') {
    const n = Number(raw.trim())
    return Number.isFinite(n) ? n : null
  }
  return null
}

/** A flag worth marking: one that is given and is not N (data valid). */
function markedFlag(factor: Factor): FlagView | null {
  const flag = describeFlag(rawValue(factor, 'flag'))
  return flag.code === '' || flag.code === 'N' ? null : flag
}

export function buildTrend(packets: readonly Loose[], dataType?: string): Trend {
  const type = dataType || (typeof packets[0]?.dataType === 'string' ? (packets[0].dataType as string) : '')
  const mode = tableMode(type)
  const timed = packets
    .map((packet, index) => ({ packet, index, time: parseBeijingTime(packet.dataTime) ?? parseBeijingTime(packet.qnTime) }))
    .filter((p): p is { packet: Loose; index: number; time: number } => p.time !== null)
    .sort((a, b) => a.time - b.time || a.index - b.index)
  const times = timed.map((p) => p.time)
  const maps = timed.map(({ packet }) => (isObject(packet.factorsData) && !Array.isArray(packet.factorItems) ? (packet.factorsData as Record<string, Factor>) : factorMap(packet)))

  const named = new Map<string, { factor: Factor; score: number }>()
  for (const map of maps) {
    for (const [key, factor] of Object.entries(map)) {
      const score = nameScore(factor, key)
      const held = named.get(key)
      if (!held || score > held.score) named.set(key, { factor, score })
    }
  }

  const series: TrendSeries[] = []
  for (const key of [...named.keys()].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))) {
    const values: (number | null)[] = []
    const flags: (FlagView | null)[] = []
    const units = new Set<string>()
    let field = ''
    for (const map of maps) {
      const factor = map[key]
      const f = factor ? plottedField(mode, factor) : ''
      const value = factor ? numberOf(rawValue(factor, f)) : null
      values.push(value)
      flags.push(factor && value !== null ? markedFlag(factor) : null)
      if (factor && value !== null) {
        units.add(unitText(displayUnit(factor, f)))
        field ||= f
      }
    }
    if (!values.some((v) => v !== null)) continue
    series.push({
      key,
      name: factorDisplayName(named.get(key)!.factor, key),
      unit: units.size > 1 ? MIXED_UNITS : [...units][0] ?? '',
      field,
      values,
      flags,
      flaggedCount: flags.filter(Boolean).length,
    })
  }
  return { times, series }
}
