import { describe, expect, it } from 'vitest'
import { checkedList, readAllPages } from './answers'

describe('list answers', () => {
  it('checks list answers', () => {
    expect(checkedList({ content: [], totalElements: 0 }).content).toEqual([])
    for (const bad of [null, {}, { content: [] }, { content: {}, totalElements: 1 }, { content: [], totalElements: -1 }]) {
      expect(() => checkedList(bad)).toThrow('列表数据不完整，请重试')
    }
  })

  it('reads manufacturers page by page until totalPages', async () => {
    const pages: number[] = []
    const all = await readAllPages<number>(async (page, size) => {
      pages.push(page)
      expect(size).toBe(100)
      return { content: [page * 10], totalElements: 3, totalPages: 3 }
    })
    expect(pages).toEqual([0, 1, 2])
    expect(all).toEqual([0, 10, 20])
    await expect(readAllPages(async () => ({ content: [], totalElements: 0 }))).rejects.toThrow('厂商分页数据不完整，请重试')
  })
})
