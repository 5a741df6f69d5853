import { describe, expect, it } from 'vitest'
import { labStatusLabel, offeredActions, referenceResetRefusal, RESET_REFUSED } from './recordActions'

describe('record actions', () => {
  it.each([
    [{ ledgerStatus: 'DRAFT' }, ['complete-station', 'confirm-screening', 'reference-device-reset', 'recalculate']],
    [{ ledgerStatus: 'DRAFT', labResultPending: true }, ['complete-station', 'confirm-screening', 'reference-device-reset', 'recalculate', 'auto-match-lab', 'confirm-lab-data']],
    [{ ledgerStatus: 'APPROVED', labResultPending: true }, ['auto-match-lab', 'confirm-lab-data']],
    [{ ledgerStatus: 'APPROVED', labResultPending: 'true' }, []],
    [{ ledgerStatus: 'VOID', labResultPending: true }, []],
    [{ ledgerStatus: 'IN_REVIEW' }, []],
  ])('%o offers %o', (record, actions) => {
    expect(offeredActions(record)).toEqual(actions)
  })
  it.each([
    ['DRAFT', null],
    ['COMPLETED', RESET_REFUSED],
    ['APPROVED', RESET_REFUSED],
    ['REJECTED', RESET_REFUSED],
  ])('changing the reference device of a %s record: %s', (ledgerStatus, refusal) => {
    expect(referenceResetRefusal({ ledgerStatus })).toBe(refusal)
  })
  it.each([['WAITING', '待实验室结果'], ['MATCHED', '已匹配'], ['ODD', '状态未知'], [null, '状态未知']])('lab status %s reads %s', (s, label) => {
    expect(labStatusLabel(s)).toBe(label)
  })
})
