import { describe, expect, it } from 'vitest'
import { buildDivisionTable, composeAddress, loadDivisionTable, parseAddress, type DivisionData } from './divisions'
import data from './divisions.json'

const table = buildDivisionTable(data as unknown as DivisionData)

describe('division table', () => {
  it('carries the three levels in full', () => {
    const cities = table.tree.flatMap((p) => p.children ?? [])
    const counties = cities.flatMap((c) => c.children ?? [])
    expect([table.tree.length, cities.length, counties.length]).toEqual([31, 342, 2978])
    expect(Object.keys(table.names)).toHaveLength(31 + 342 + 2978)
    expect(table.names['11']).toBe('北京市')
    expect(table.names['320116']).toBe('六合区')
  })

  it('is loaded on demand', async () => {
    const loaded = await loadDivisionTable()
    expect(loaded.tree).toHaveLength(31)
    expect(await loadDivisionTable()).toBe(loaded)
  })
})

describe('address text', () => {
  it('reads province, city and county back with the street as detail', () => {
    const text = composeAddress(['32', '3201', '320116'], table.names, '长芦街道方水路9号')
    expect(text).toBe('江苏省南京市六合区长芦街道方水路9号')
    expect(parseAddress(table.tree, text)).toEqual({ codes: ['32', '3201', '320116'], detail: '长芦街道方水路9号' })
  })

  it('keeps a text that starts with a city but no province as detail', () => {
    expect(parseAddress(table.tree, '南京市六合区长芦街道')).toEqual({ codes: [], detail: '南京市六合区长芦街道' })
  })

  it('stops at the first level that does not match', () => {
    expect(parseAddress(table.tree, '浙江省某某路1号')).toEqual({ codes: ['33'], detail: '某某路1号' })
    expect(parseAddress(table.tree, '北京市市辖区东城区')).toEqual({ codes: ['11', '1101', '110101'], detail: '' })
    expect(parseAddress(table.tree, '')).toEqual({ codes: [], detail: '' })
  })
})
