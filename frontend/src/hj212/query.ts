// Typed data queries: data types with their ranges, validation and the local flag filter.
import { normalizePageData } from '@/http/page'
import { factorMap, rawValue, type Loose } from './factors'
import { formatBeijing } from '@/shared/beijingTime'
import { normalizeFlag } from './flags'

export interface DataTypeInfo {
  value: string
  label: string
  maxDays: number
  defaultHours: number
}

export const DATA_TYPES: readonly DataTypeInfo[] = Object.freeze([
  { value: 'REALTIME', label: '实时数据', maxDays: 1, defaultHours: 1 },
  { value: 'MINUTE', label: '分钟数据', maxDays: 3, defaultHours: 24 },
  { value: 'HOURLY', label: '小时数据', maxDays: 7, defaultHours: 24 },
  { value: 'DAILY', label: '日数据', maxDays: 180, defaultHours: 720 },
  { value: 'STATUS', label: '设备状态', maxDays: 7, defaultHours: 24 },
  { value: 'CHECK', label: '核查快照', maxDays: 90, defaultHours: 168 },
])

export function dataTypeInfo(type: unknown): DataTypeInfo {
  return DATA_TYPES.find((t) => t.value === type) ?? DATA_TYPES[2]
}

export function rangeHint(type: unknown): string {
  const info = dataTypeInfo(type)
  return `${info.label}最大查询时间跨度为${info.maxDays}天`
}

/** The default range of a type, ending now, as the platform's Beijing-time texts. */
export function defaultRange(type: unknown, now: number): [string, string] {
  const info = dataTypeInfo(type)
  return [formatBeijing(now - info.defaultHours * 3600_000), formatBeijing(now)]
}

export interface QueryForm {
  mnNumber: string
  dataType: string
  /** Local times, as parsed instants. */
  start: number | null
  end: number | null
}

const DAY_MS = 86_400_000

/** The first reason a query may not run, or '' when it may. */
export function validateQuery(form: QueryForm, now: number): string {
  if (!form.mnNumber) return '请选择站点'
  if (form.start === null || form.end === null || !Number.isFinite(form.start) || !Number.isFinite(form.end)) return '请选择时间范围'
  if (form.end <= form.start) return '结束时间必须晚于开始时间'
  if (form.start > now) return '开始时间不能晚于当前时间'
  const info = dataTypeInfo(form.dataType)
  const days = (form.end - form.start) / DAY_MS
  if (days > info.maxDays) return `${info.label}最大查询时间跨度为${info.maxDays}天，当前选择了${Math.ceil(days)}天`
  return ''
}

/** Packets that carry at least one factor with one of the chosen flags; all when none is chosen. */
export function filterByFlags<T extends Loose>(packets: readonly T[], flags: readonly string[]): T[] {
  if (!flags.length) return [...packets]
  const wanted = new Set(flags.map(normalizeFlag))
  return packets.filter((packet) => {
    return Object.values(factorMap(packet)).some((factor) => wanted.has(normalizeFlag(rawValue(factor, 'flag'))))
  })
}

export function hasMetadataIssues(packets: readonly Loose[]): boolean {
  return packets.some((p) => Array.isArray(p.metadataIssues) && p.metadataIssues.length > 0)
}

/** One page of typed packets, read through the paging normalisation (1-based page on the wire). */
export function packetPage(data: unknown, request: { page: number; pageSize: number }): { rows: Record<string, unknown>[]; total: number; page: number } {
  if (!data || typeof data !== 'object' || Array.isArray(data)) throw new Error('监测数据响应格式错误')
  const page = normalizePageData(data as Record<string, unknown>, { params: { page: request.page - 1, size: request.pageSize } })
  return {
    rows: page.content.filter((x): x is Record<string, unknown> => !!x && typeof x === 'object'),
    total: page.totalElements,
    page: page.number + 1,
  }
}

export interface QuickRange {
  text: string
  hours: number
}

const QUICK_RANGES: readonly QuickRange[] = Object.freeze([
  { text: '最近 1 小时', hours: 1 },
  { text: '最近 24 小时', hours: 24 },
  { text: '最近 7 天', hours: 24 * 7 },
  { text: '最近 30 天', hours: 24 * 30 },
])

/** The quick ranges a data type may use: those within its longest range (a range of exactly that span passes). */
export function quickRanges(type: unknown): QuickRange[] {
  const info = dataTypeInfo(type)
  return QUICK_RANGES.filter((q) => q.hours <= info.maxDays * 24)
}

/** A quick range ending now, in local time like the picker. */
export function quickRangeValue(range: QuickRange, now: number): [string, string] {
  return [formatBeijing(now - range.hours * 3600_000), formatBeijing(now)]
}
