import { describe, expect, it } from 'vitest'
import { isRefusal } from '@/shared/ledgerWrite'
import { COMPARISON_REFUSALS, differencesOf, movedOnSince, preflightPasses, receiptConfirms, successMessage, syncDifferenceText } from './submission'

describe('which failures drop the stored request', () => {
  it.each([
    [{ code: 400, status: 400 }, true],
    [{ code: 409, status: 409 }, true],
    [{ code: 800, status: 200 }, true],
    [{ code: 800, status: 502 }, false],
    [{ code: 409, status: 500 }, false],
    [{ code: 403, status: 403 }, false],
    [{ code: 500, status: 500 }, false],
    [{ kind: 'network' }, false],
    [{ kind: 'timeout', code: 400 }, false],
    [null, false],
  ])('%o drops it: %s', (failure, dropped) => expect(isRefusal(failure, COMPARISON_REFUSALS)).toBe(dropped))
})

describe('success messages', () => {
  it.each([
    [{ replayed: true, ledgerStatus: 'COMPLETED' }, 'COMPLETE', {}, '此任务已有相同内容，已使用现有记录'],
    [{ ledgerStatus: 'COMPLETED' }, 'COMPLETE', {}, '比对记录已完成'],
    [{ ledgerStatus: 'IN_REVIEW' }, 'CORRECTION', {}, '更正申请已提交'],
    [{ ledgerStatus: 'COMPLETED' }, 'COMPLETE_STATION', {}, '现场填写已完成，可提交现场审核'],
    [{ ledgerStatus: 'DRAFT' }, 'COMPLETE_STATION', {}, '现场测量已提交'],
    [{ ledgerStatus: 'DRAFT' }, 'SCREENING', {}, '预比对已提交'],
    [{ ledgerStatus: 'DRAFT' }, 'SCREENING', { othersLeft: true }, '预比对已提交；其余未提交输入继续保存在本机。'],
    [{ ledgerStatus: 'DRAFT' }, 'SCREENING', { recheckedPretest: true }, '原预比对判据已复核'],
  ])('%o after %s', (answer, action, options, text) => expect(successMessage(answer, action as never, options)).toBe(text))
})

describe('receipts and preflight', () => {
  it.each([
    [{ requestState: 'COMMITTED', requestKey: 'key-0123456789abcdef' }, true],
    [{ requestState: 'COMMITTED', requestKey: 'other-0123456789abcd' }, false],
    [{ requestState: 'PENDING', requestKey: 'key-0123456789abcdef' }, false],
    [null, false],
  ])('receipt %o confirms: %s', (receipt, ok) => expect(receiptConfirms(receipt, 'key-0123456789abcdef')).toBe(ok))
  it.each([
    [{ canSubmit: true }, true],
    [{ canSubmit: false, state: 'ALREADY_SUBMITTED' }, true],
    [{ canSubmit: false, state: 'READY' }, false],
    [{ canSubmit: 'true' }, false],
    [null, false],
  ])('preflight %o passes: %s', (answer, ok) => expect(preflightPasses(answer)).toBe(ok))
  it('lists differences', () => {
    expect(differencesOf({ differences: [{ path: 'details[0].measuredValue', message: '来源版本已变化', expected: 1, actual: 2 }, null] })).toEqual([
      { path: 'details[0].measuredValue', message: '来源版本已变化', expected: 1, actual: 2 },
      { path: '', message: '', expected: null, actual: null },
    ])
  })
  it('sees a record that moved on after the re-post', () => {
    expect(movedOnSince({ version: 2, ledgerStatus: 'COMPLETED' }, { version: 2, ledgerStatus: 'COMPLETED' })).toBe(false)
    expect(movedOnSince({ version: 2, ledgerStatus: 'COMPLETED' }, { version: 3, ledgerStatus: 'COMPLETED' })).toBe(true)
    expect(movedOnSince({ version: 2, ledgerStatus: 'COMPLETED' }, { version: 2, ledgerStatus: 'IN_REVIEW' })).toBe(true)
  })
})

describe('synced values changed by hand', () => {
  it('lists only the changed ones', () => {
    expect(syncDifferenceText([{ label: '第1组 站端', synced: 12.5, current: 12.5 }])).toBe('')
    expect(syncDifferenceText([{ label: '第1组 站端', synced: 12.5, current: 13 }, { label: '第2组 站端', synced: 1, current: 1 }])).toBe(
      '当前填写值与同步数据不一致：\n第1组 站端：同步 12.5，当前 13\n确认后按当前填写值登记台账；也可返回检查并再次同步。',
    )
  })
})
