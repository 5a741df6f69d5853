import { describe, expect, it } from 'vitest'
import { durationText, stepProgress } from './progress'
import { canSubmitLedger, categoryWord, ledgerStatusLabel, ledgerStatusTone } from './ledgerStatus'
import { centreStatusLabel, detailStatusLabel, modeLabel } from './vocabulary'

describe('approval history', () => {
  it.each([
    [125, '2小时5分钟'],
    [120, '2小时'],
    [45, '45分钟'],
    [0, '0分钟'],
    [null, ''],
  ])('%s minutes are "%s"', (m, text) => expect(durationText(m)).toBe(text))

  it.each([
    [1, 2, 50],
    [3, 2, 100],
    [0, 0, 0],
    [2, 0, 0],
    [undefined, 3, 0],
  ])('progress %s of %s approvers is %s%%', (p, t, pct) => expect(stepProgress(p, t)).toBe(pct))
})

describe('ledger status', () => {
  const ALL = ['DRAFT', 'COMPLETED', 'PENDING', 'IN_REVIEW', 'IN_APPROVAL', 'REVIEWED', 'APPROVED', 'REJECTED', 'WITHDRAWN', 'CANCELLED', 'VOID', 'NONE']
  it('labels, tones and resubmission', () => {
    expect(ALL.map(ledgerStatusLabel)).toEqual(['草稿', '已完成', '待审批', '审核中', '审批中', '已审核', '已审批', '已驳回', '已撤回', '已取消', '已作废', '无需审批'])
    expect(ALL.map(ledgerStatusTone)).toEqual(['info', 'info', 'info', 'warning', 'warning', 'success', 'success', 'danger', 'warning', 'info', 'info', 'info'])
    expect(ALL.filter(canSubmitLedger)).toEqual(['DRAFT', 'COMPLETED', 'REJECTED'])
  })
  it('category words, with "台账" for unknown ones', () => {
    expect([categoryWord('MAINTENANCE'), categoryWord('CALIBRATION'), categoryWord('X')]).toEqual(['维护', '校准', '台账'])
  })
  it('centre and detail statuses, modes in either case', () => {
    expect([centreStatusLabel('APPROVED'), detailStatusLabel('APPROVED'), detailStatusLabel('PENDING')]).toEqual(['已审批', '已通过', '待审批'])
    expect([modeLabel('and_sign'), modeLabel('SEQUENCE')]).toEqual(['会签', '顺序'])
  })
})
