// Checks of the service's list answers, paging through all manufacturers, failure texts.
import { MSG } from './labels'

export interface ListPage<T = Record<string, unknown>> {
  content: T[]
  totalElements: number
  totalPages?: number
}

export function checkedList<T = Record<string, unknown>>(data: unknown): ListPage<T> {
  const page = data as { content?: unknown; totalElements?: unknown; totalPages?: unknown } | null
  if (
    !page ||
    typeof page !== 'object' ||
    !Array.isArray(page.content) ||
    typeof page.totalElements !== 'number' ||
    !Number.isSafeInteger(page.totalElements) ||
    page.totalElements < 0
  ) {
    throw new Error(MSG.listIncomplete)
  }
  return page as ListPage<T>
}

export const MANUFACTURER_PAGE_SIZE = 100
const MAX_MANUFACTURER_PAGES = 1000

/** Reads every manufacturer, page by page, until the answer's totalPages. */
export async function readAllPages<T>(readPage: (page: number, size: number) => Promise<unknown>): Promise<T[]> {
  const out: T[] = []
  for (let page = 0; page < MAX_MANUFACTURER_PAGES; page++) {
    const data = await readPage(page, MANUFACTURER_PAGE_SIZE)
    const list = checkedList<T>(data)
    const total = list.totalPages
    if (typeof total !== 'number' || !Number.isSafeInteger(total) || total < 0) throw new Error(MSG.manufacturerPaging)
    out.push(...list.content)
    if (page + 1 >= total) return out
  }
  throw new Error(MSG.manufacturerPaging)
}

export function errorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message.trim() ? message : MSG.actionFailed
}
