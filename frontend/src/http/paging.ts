import { isEnvelope, normalizeAnswer, type NormalizedPage } from './page'

export const PAGE_SIZES: readonly number[] = Object.freeze([10, 20, 50, 100])
export const DEFAULT_PAGE_SIZE = 20

function atLeastOne(value: unknown, fallback: number): number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1 ? value : fallback
}

/** Page number counted from 1 in the interface, from 0 on the wire. */
export function pageRequest(number?: unknown, size?: unknown): { page: number; size: number } {
  return { page: atLeastOne(number, 1) - 1, size: atLeastOne(size, DEFAULT_PAGE_SIZE) }
}

function pageOf(answer: unknown): Partial<NormalizedPage> | undefined {
  const normalized = normalizeAnswer(answer)
  const data = isEnvelope(normalized) ? normalized.data : normalized
  return data && typeof data === 'object' ? (data as Partial<NormalizedPage>) : undefined
}

export function listContent<T = unknown>(answer: unknown): T[] {
  const content = pageOf(answer)?.content
  return Array.isArray(content) ? (content as T[]) : []
}

export function listTotal(answer: unknown): number {
  const total = pageOf(answer)?.totalElements
  return typeof total === 'number' ? total : 0
}

export const MAX_LOAD_ALL_PAGES = 10000

export type PageLoader<T> = (query: { page: number; size: number }) => Promise<unknown> | unknown

/** Loads every page of a list, checking that the server pages consistently. */
export async function loadAllPages<T = unknown>(loader: PageLoader<T>, size = 100): Promise<T[]> {
  const items: T[] = []
  let pageSize = atLeastOne(size, 100)
  for (let page = 0; page < MAX_LOAD_ALL_PAGES; page++) {
    const answer = await loader({ page, size: pageSize })
    const normalized = normalizeAnswer(answer, { params: { page, size: pageSize } })
    const data = (isEnvelope(normalized) ? normalized.data : normalized) as NormalizedPage<T>
    if (!data || !Array.isArray(data.content) || typeof data.number !== 'number') {
      throw new Error('列表响应格式错误：缺少有效的数据数组')
    }
    if (data.number !== page) throw new Error('分页接口返回了重复或错误的页码')
    if (!data.hasNext) {
      items.push(...data.content)
      return items
    }
    if (data.content.length === 0) throw new Error('分页接口在结束前返回了空页')
    items.push(...data.content)
    pageSize = data.size
  }
  throw new Error('列表超过允许的完整加载范围，请缩小筛选条件')
}

/** A normalised page cut from an array held in memory. */
export function localPage<T>(rows: readonly T[], number?: unknown, size?: unknown): NormalizedPage<T> {
  const { page, size: pageSize } = pageRequest(number, size)
  const totalElements = rows.length
  const totalPages = Math.ceil(totalElements / pageSize)
  const start = page * pageSize
  return {
    content: rows.slice(start, start + pageSize),
    totalElements,
    size: pageSize,
    number: page,
    totalPages,
    first: page === 0,
    last: page + 1 >= totalPages,
    hasNext: page + 1 < totalPages,
    hasPrevious: page > 0,
  }
}

export class StaleListRequestError extends Error {
  constructor() {
    super('列表请求已过期')
    this.name = 'StaleListRequestError'
  }
}

/** Keeps only the newest list request's result. */
export function createRequestGuard() {
  let latest = 0
  let invalidatedUpTo = 0
  return {
    next(): number {
      latest += 1
      return latest
    },
    isCurrent(ticket: number): boolean {
      return ticket === latest && ticket > invalidatedUpTo
    },
    /** Returns the value for the newest ticket; refuses anything older. */
    accept<T>(ticket: number, value: T): T {
      if (ticket !== latest || ticket <= invalidatedUpTo) throw new StaleListRequestError()
      return value
    },
    invalidate(): void {
      invalidatedUpTo = latest
    },
  }
}
