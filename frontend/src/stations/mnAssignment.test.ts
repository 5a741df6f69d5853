import { describe, expect, it } from 'vitest'
import { createLoadSequence, enterprisesOf, presetEnterprise, readAssignmentScope, stationsOf, STALE_MN_MESSAGE } from './mnAssignment'

const options = [
  { orgCode: 'E1', orgName: '甲', stationCode: 'S1', stationName: '一号' },
  { orgCode: 'E2', orgName: '乙', stationCode: 'S2', stationName: '二号' },
  { orgCode: 'E1', orgName: '甲', stationCode: 'S3', stationName: '三号' },
]

describe('assignment scope', () => {
  it.each([
    [{ mnNumber: 'OTHER', version: 1, options }],
    [{ mnNumber: 'M1', version: '1', options }],
    [{ mnNumber: 'M1', version: 1.5, options }],
    [{ mnNumber: 'M1', options }],
    [null],
  ])('refuses %j', (data) => {
    expect(() => readAssignmentScope('M1', data)).toThrow(STALE_MN_MESSAGE)
  })

  it('lists the distinct enterprises and their stations', () => {
    const scope = readAssignmentScope('M1', { mnNumber: 'M1', version: 4, options })
    expect(enterprisesOf(scope.options)).toEqual([{ orgCode: 'E1', orgName: '甲' }, { orgCode: 'E2', orgName: '乙' }])
    expect(stationsOf(scope.options, 'E1').map((o) => o.stationCode)).toEqual(['S1', 'S3'])
    expect(stationsOf(scope.options, '')).toEqual([])
    expect(presetEnterprise(scope)).toEqual({ orgCode: '', locked: false })
  })

  it('presets the named enterprise (locked) or the only one', () => {
    expect(presetEnterprise(readAssignmentScope('M1', { mnNumber: 'M1', version: 1, enterpriseCode: 'E2', options }))).toEqual({ orgCode: 'E2', locked: true })
    expect(presetEnterprise(readAssignmentScope('M1', { mnNumber: 'M1', version: 1, options: options.slice(0, 1) }))).toEqual({ orgCode: 'E1', locked: false })
  })

  it('applies only the newest load', () => {
    const seq = createLoadSequence()
    const first = seq.next()
    const second = seq.next()
    expect(seq.isLatest(first)).toBe(false)
    expect(seq.isLatest(second)).toBe(true)
    seq.invalidate()
    expect(seq.isLatest(second)).toBe(false)
  })
})
