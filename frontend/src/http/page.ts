import { envelopeCode, isPlainObject } from './normalize'
import { queryParamOf } from './query'

export interface NormalizedPage<T = unknown> {
  content: T[]
  totalElements: number
  size: number
  number: number
  totalPages: number
  first: boolean
  last: boolean
  hasNext: boolean
  hasPrevious: boolean
  [key: string]: unknown
}

export class PageFormatError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'PageFormatError'
  }
}

export const LIST_FIELDS = ['content', 'records', 'items', 'list', 'rows', 'data'] as const
const TOTAL_MARKERS = ['totalElements', 'total', 'totalCount'] as const
const TOTAL_FIELDS = ['totalElements', 'total', 'totalCount', 'count'] as const

type Loose = Record<string, unknown>

export interface PageRequestHint {
  params?: Record<string, unknown>
  url?: string
}

/** An answer shaped like the platform's envelope (as opposed to bare data). */
export function isEnvelope(body: unknown): body is Loose {
  return (
    isPlainObject(body) &&
    'code' in body &&
    ('data' in body || 'message' in body || 'msg' in body || 'success' in body)
  )
}

function positiveInt(value: unknown): number | undefined {
  const n = typeof value === 'string' && /^\d+$/.test(value.trim()) ? Number(value) : value
  return typeof n === 'number' && Number.isSafeInteger(n) && n >= 1 ? n : undefined
}

function nonNegativeInt(value: unknown): number | undefined {
  const n = typeof value === 'string' && /^\d+$/.test(value.trim()) ? Number(value) : value
  return typeof n === 'number' && Number.isSafeInteger(n) && n >= 0 ? n : undefined
}

function requestValue(hint: PageRequestHint | undefined, name: string): unknown {
  const fromParams = hint?.params?.[name]
  if (fromParams !== undefined && fromParams !== null) return fromParams
  return queryParamOf(hint?.url, name)
}

/** True when `data` looks like one page of a list. */
function pageSource(data: Loose): { merged: Loose } | undefined {
  const pagination = isPlainObject(data.pagination) ? data.pagination : undefined
  const totals = pagination ?? data
  if (!TOTAL_MARKERS.some((k) => totals[k] !== undefined)) return undefined
  if (!LIST_FIELDS.some((k) => k in data)) return undefined
  return { merged: { ...data, ...(pagination ?? {}) } }
}

/** Adds the normalised page fields to a list payload. */
export function normalizePageData(data: Loose, hint?: PageRequestHint): NormalizedPage {
  const source = pageSource(data)
  if (!source) throw new PageFormatError('列表响应格式错误：缺少有效的数据数组')
  const { merged } = source
  let content: unknown[] | undefined
  for (const field of LIST_FIELDS) {
    const value = data[field]
    if (Array.isArray(value)) {
      content = value
      break
    }
    if (value === null) {
      content = []
      break
    }
  }
  if (!content) throw new PageFormatError('列表响应格式错误：缺少有效的数据数组')
  let total: unknown
  for (const field of TOTAL_FIELDS) {
    if (merged[field] !== undefined) {
      total = merged[field]
      break
    }
  }
  if (typeof total !== 'number' || !Number.isSafeInteger(total) || total < 0) {
    throw new PageFormatError('列表响应格式错误：缺少有效的总记录数')
  }
  const size =
    positiveInt(merged.size) ??
    positiveInt(merged.pageSize) ??
    positiveInt(requestValue(hint, 'size')) ??
    20
  const fromOne = positiveInt(merged.current) ?? positiveInt(merged.currentPage)
  const number =
    nonNegativeInt(merged.number) ??
    (fromOne !== undefined ? fromOne - 1 : undefined) ??
    nonNegativeInt(requestValue(hint, 'page')) ??
    0
  const totalPages = Math.ceil(total / size)
  return {
    ...data,
    content,
    totalElements: total,
    size,
    number,
    totalPages,
    first: number === 0,
    last: number + 1 >= totalPages,
    hasNext: number + 1 < totalPages,
    hasPrevious: number > 0,
  }
}

/**
 * Applied to every successful answer: an envelope whose code is neither 0 nor
 * 200 fails; list payloads get the normalised page fields; anything else passes.
 */
export function normalizeAnswer<T = unknown>(body: T, hint?: PageRequestHint): T {
  const envelope = isEnvelope(body)
  if (envelope && 'code' in body && body.code !== undefined && body.code !== null) {
    const { code } = envelopeCode(body)
    if (code !== 0 && code !== 200) {
      const message = typeof body.message === 'string' && body.message.trim() ? body.message.trim() : '列表查询失败'
      throw new PageFormatError(message)
    }
  }
  const data = envelope ? body.data : body
  if (!isPlainObject(data) || !pageSource(data)) return body
  const page = normalizePageData(data, hint)
  return (envelope ? { ...(body as Loose), data: page } : page) as T
}
