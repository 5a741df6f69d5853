import { describe, expect, it } from 'vitest'
import { backfillLabel, failedListsWarning, initialSection, latestDeviceStates, timelineLink } from './workspace'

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

  it.each([
    [{ type: 'TREATMENT', id: 1 }, null],
    [{ type: 'REPAIR', repairId: 77 }, { path: '/ledger/maintenance', query: { repairId: '77' } }],
    [{ type: 'EXCEPTION', id: 9 }, { path: '/ledger/exception' }],
    [{ type: 'INSPECTION', recordNumber: 'XJ-1' }, { path: '/ledger/inspection-detail', query: { id: 'XJ-1' } }],
  ])('timeline entry %j opens %j', (t, to) => {
    expect(timelineLink(t)).toEqual(to)
  })

  it('takes each device state from the newest record that names the device', () => {
    const records = [
      { observedAt: 't3', items: [{ targetType: 'DEVICE', targetCode: 'D1', details: { state: 'FAULT' } }, { targetType: 'PROCESS_UNIT', targetCode: 'U1', deviceCode: 'D2', details: { state: '' } }] },
      { observedAt: 't2', items: [{ targetType: 'DEVICE', targetCode: 'D1', observedAt: 't2i', details: { state: 'RUNNING' } }, { targetType: 'DEVICE', targetCode: 'D2', details: { state: 'STANDBY' } }] },
      { observedAt: 't1', items: [{ targetType: 'PROCESS_UNIT', targetCode: 'U1', details: { state: 'STOPPED' } }] },
    ]
    expect(latestDeviceStates(records)).toEqual({ D1: { state: 'FAULT', observedAt: 't3' }, D2: { state: 'STANDBY', observedAt: 't2' } })
  })
})
