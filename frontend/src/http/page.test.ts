import { describe, expect, it } from 'vitest'
import { normalizeAnswer, normalizePageData } from './page'
import { createRequestGuard, loadAllPages, localPage, listContent, listTotal, pageRequest } from './paging'
import { encodeQuery } from './query'

describe('page normalisation', () => {
  const rows = (n: number) => Array.from({ length: n }, (_, i) => i)

  it.each([
    {
      name: 'content with total, page from the request',
      data: { content: rows(5), totalElements: 45 },
      hint: { params: { page: 2, size: 20 } },
      expected: { number: 2, size: 20, totalPages: 3, last: true, hasNext: false, first: false, hasPrevious: true },
    },
    {
      name: 'records with total and current page counted from 1',
      data: { records: rows(20), total: 45, current: 1, size: 20 },
      hint: undefined,
      expected: { number: 0, size: 20, totalPages: 3, first: true, last: false, hasNext: true, totalElements: 45 },
    },
    {
      name: 'pagination object takes precedence',
      data: { list: rows(3), total: 999, pagination: { total: 23, pageSize: 10, currentPage: 3 } },
      hint: undefined,
      expected: { number: 2, size: 10, totalPages: 3, totalElements: 23, last: true },
    },
    {
      name: 'null list gives an empty page; size and page from the URL query',
      data: { rows: null, totalCount: 0 },
      hint: { url: 'x/list?page=0&size=50' },
      expected: { content: [], number: 0, size: 50, totalPages: 0, last: true, hasNext: false },
    },
  ])('$name', ({ data, hint, expected }) => {
    expect(normalizePageData(data as Record<string, unknown>, hint)).toMatchObject(expected)
  })

  it('keeps the server fields besides the added ones', () => {
    const page = normalizePageData({ items: [1], total: 1, extra: 'kept' })
    expect(page.extra).toBe('kept')
    expect(page.content).toEqual([1])
  })

  it.each([
    [{ content: 'x', totalElements: 3 }, '列表响应格式错误：缺少有效的数据数组'],
    [{ content: [], totalElements: -1 }, '列表响应格式错误：缺少有效的总记录数'],
    [{ content: [], total: '12' }, '列表响应格式错误：缺少有效的总记录数'],
  ])('refuses %j', (data, message) => {
    expect(() => normalizeAnswer({ code: 200, data })).toThrow(message)
  })

  it('fails every envelope whose code is not 0 or 200, list or not', () => {
    expect(() => normalizeAnswer({ code: 201, message: '已创建', data: { id: 1 } })).toThrow('已创建')
    expect(() => normalizeAnswer({ code: 201, data: null })).toThrow('列表查询失败')
    expect(normalizeAnswer({ code: 0, data: { id: 1 } })).toEqual({ code: 0, data: { id: 1 } })
  })

  it('passes answers that are not lists unchanged', () => {
    const body = { code: 200, data: { id: 7, name: 'n' } }
    expect(normalizeAnswer(body)).toBe(body)
  })
})

describe('paging utilities', () => {
  it.each([
    [[undefined, undefined], { page: 0, size: 20 }],
    [[3, 50], { page: 2, size: 50 }],
    [[0, 0], { page: 0, size: 20 }],
    [[1.5, -4], { page: 0, size: 20 }],
  ])('pageRequest%j', (args, expected) => {
    expect(pageRequest(args[0], args[1])).toEqual(expected)
  })

  it('reads list content and total from any list answer', () => {
    const answer = { code: 200, data: { records: [{ a: 1 }], total: 9 } }
    expect(listContent(answer)).toEqual([{ a: 1 }])
    expect(listTotal(answer)).toBe(9)
  })

  it('cuts a local page', () => {
    const page = localPage([1, 2, 3, 4, 5], 2, 2)
    expect(page).toMatchObject({ content: [3, 4], number: 1, totalPages: 3, hasNext: true, hasPrevious: true })
  })

  const pages = (sizes: number[], total: number, numbers?: number[]) => (q: { page: number; size: number }) => ({
    code: 200,
    data: { content: Array(sizes[q.page]).fill(q.page), totalElements: total, number: numbers ? numbers[q.page] : q.page, size: 2 },
  })

  it('loads every page, using the size the server reports', async () => {
    const asked: Array<{ page: number; size: number }> = []
    const all = await loadAllPages((q) => {
      asked.push(q)
      return pages([2, 2, 1], 5)(q)
    })
    expect(all).toEqual([0, 0, 1, 1, 2])
    expect(asked).toEqual([{ page: 0, size: 100 }, { page: 1, size: 2 }, { page: 2, size: 2 }])
  })

  it('refuses a repeated page number', async () => {
    await expect(loadAllPages(pages([2, 2, 1], 5, [0, 0, 2]))).rejects.toThrow('分页接口返回了重复或错误的页码')
  })

  it('refuses an empty page before the last', async () => {
    await expect(loadAllPages(pages([2, 0, 1], 5))).rejects.toThrow('分页接口在结束前返回了空页')
  })

  it('stops after 10000 pages', async () => {
    const loader = (q: { page: number; size: number }) => ({
      code: 200,
      data: { content: [q.page], totalElements: 1e9, number: q.page, size: 1 },
    })
    await expect(loadAllPages(loader, 1)).rejects.toThrow('列表超过允许的完整加载范围，请缩小筛选条件')
  })

  it('guards against stale list requests', () => {
    const guard = createRequestGuard()
    const first = guard.next()
    const second = guard.next()
    expect(() => guard.accept(first, 'old')).toThrow('列表请求已过期')
    expect(guard.accept(second, 'new')).toBe('new')
    guard.invalidate()
    expect(() => guard.accept(second, 'new')).toThrow('列表请求已过期')
    expect(guard.accept(guard.next(), 'next')).toBe('next')
  })
})

describe('query encoding', () => {
  it.each([
    [{ a: 'x y', b: null, c: undefined, d: 0 }, 'a=x%20y&d=0'],
    [{ tags: ['a', 'b'] }, 'tags=%5B%22a%22%2C%22b%22%5D'],
    [{ filter: { s: '站' } }, 'filter=' + encodeURIComponent('{"s":"站"}')],
    [{ z: true, a: '&=' }, 'z=true&a=%26%3D'],
  ])('%j', (params, expected) => {
    expect(encodeQuery(params)).toBe(expected)
  })
})
