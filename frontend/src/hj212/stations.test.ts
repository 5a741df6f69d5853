import { describe, expect, it } from 'vitest'
import { preselectedMn, queryableOptions, stationOptions } from './stations'

const options = stationOptions([
  { mnNumber: 'M9', stationName: '', stationCode: '' },
  { mnNumber: 'M2', stationName: '总排口', stationCode: 'S1' },
  { mnNumber: 'M3', stationName: '雨水口', stationCode: 'S2' },
])

describe('stations a user may query', () => {
  it.each([
    // the unbound row sorts first ("wei" before "yu"/"zong") and must not be preselected for a business user
    ['business user', false, ['M3', 'M2'], '', 'M3'],
    ['business user asking for an unbound MN', false, ['M3', 'M2'], 'M9', 'M3'],
    ['business user asking for a bound MN', false, ['M3', 'M2'], 'M2', 'M2'],
    ['platform administration', true, ['M9', 'M3', 'M2'], '', 'M9'],
    ['platform administration asking for an unknown MN', true, ['M9', 'M3', 'M2'], 'X1', 'M9'],
  ])('%s', (_, mayReadUnbound, offered, wanted, chosen) => {
    const list = queryableOptions(options, mayReadUnbound)
    expect(list.map((o) => o.value)).toEqual(offered)
    expect(preselectedMn(list, wanted)).toBe(chosen)
  })

  it('preselects nothing when no station may be queried', () => {
    expect(preselectedMn(queryableOptions(stationOptions([{ mnNumber: 'M9' }]), false))).toBe('')
  })
})
