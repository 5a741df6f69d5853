import { describe, expect, it } from 'vitest'
import { baseSheetName, reportFileName, reportSheets, SUMMARY_SHEET, uniqueSheetName } from './reportSheets'

describe('sheet names', () => {
  it.each([
    ['items', 'items'],
    ['a:b', 'a_b'],
    ['x\\y/z?w*v[u]t', 'x_y_z_w_v_u_t'],
    ['k'.repeat(40), 'k'.repeat(31)],
    ['', ''],
  ])('%j → %j before collisions', (key, name) => expect(baseSheetName(key)).toBe(name))

  it('keeps names unique after the replacement and the cut, without case, within 31 characters', () => {
    const taken = new Set<string>([SUMMARY_SHEET])
    const long = 'p'.repeat(35)
    const names = ['a:b', 'a/b', 'A_B', long, long + 'x', '', '', SUMMARY_SHEET].map((k) => uniqueSheetName(k, taken))
    expect(names).toEqual(['a_b', 'a_b(2)', 'A_B(3)', 'p'.repeat(31), 'p'.repeat(28) + '(2)', 'Sheet', 'Sheet(2)', SUMMARY_SHEET + '(2)'])
    expect(new Set(names.map((n) => n.toLowerCase())).size).toBe(names.length)
    expect(names.every((n) => n.length > 0 && n.length <= 31)).toBe(true)
  })
})

describe('report sheets', () => {
  it('makes a sheet of each non-empty list and one summary row of the rest, nested values as JSON', () => {
    const sheets = reportSheets({
      workflowNo: 'WO1', station: { code: 'S1' }, empty: [], 'items:all': [{ name: 'a', meta: { x: 1 } }, 'plain'],
      [SUMMARY_SHEET]: [1],
    })
    expect(sheets).toEqual([
      { name: 'items_all', rows: [{ name: 'a', meta: '{"x":1}' }, { value: 'plain' }] },
      { name: SUMMARY_SHEET + '(2)', rows: [{ value: 1 }] },
      { name: SUMMARY_SHEET, rows: [{ workflowNo: 'WO1', station: '{"code":"S1"}', empty: '[]' }] },
    ])
  })

  it('names the file after the number, else the id', () => {
    expect(reportFileName('WO-7', 7)).toBe('巡检报告-WO-7.xlsx')
    expect(reportFileName('  ', 7)).toBe('巡检报告-7.xlsx')
  })
})
