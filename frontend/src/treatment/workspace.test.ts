import { describe, expect, it } from 'vitest'
import { backfillLabel, failedListsWarning, initialSection } from './workspace'

describe('workspace', () => {
  it.each([
    ['0', 0], ['5', 5], [3, 3], ['6', 5], ['-1', 5], ['1.5', 5], ['abc', 5], [undefined, 5], [['2'], 2], [' 4 ', 4],
  ])('tab %j opens section %i', (tab, section) => {
    expect(initialSection(tab)).toBe(section)
  })

  it('joins the names of failed lists', () => {
    expect(failedListsWarning(['班次', '来源绑定'])).toBe('班次、来源绑定')
    expect(failedListsWarning([])).toBe('')
  })

  it.each([['SUCCESS', '回填成功'], ['NO_VALID_DATA', '无有效测量'], ['ODD', 'ODD'], [null, '待核验'], ['', '待核验']])('run %j is labelled %s', (s, label) => {
    expect(backfillLabel(s)).toBe(label)
  })
})
