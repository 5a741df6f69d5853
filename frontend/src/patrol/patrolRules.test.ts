import { describe, expect, it } from 'vitest'
import { approvalLabel, averagePassRate, canRecallApproval, canSubmitApproval, completionLabel, finishedText, itemCounts, monthlySheetProblem, pageMetrics, recordNumberOf, resultWord } from './patrolRules'

describe('average pass rate over the page', () => {
  it.each([
    ['3 passed/1 abnormal and 1/1', [{ passedCheckCount: 3, abnormalCheckCount: 1 }, { passedCheckCount: 1, abnormalCheckCount: 1 }], 62.5],
    ['rows without counting items are left out', [{ passedCheckCount: 3, abnormalCheckCount: 1 }, { passedCheckCount: 0, abnormalCheckCount: 0 }, { passedCheckCount: null, abnormalCheckCount: null }], 75],
    ['no counting row', [{ passedCheckCount: 0, abnormalCheckCount: 0 }], 0],
    ['an empty page', [], 0],
    ['rounded to one decimal', [{ passedCheckCount: 2, abnormalCheckCount: 1 }], 66.7],
    ['all abnormal', [{ passedCheckCount: 0, abnormalCheckCount: 4 }], 0],
  ])('%s', (_, rows, rate) => expect(averagePassRate(rows)).toBe(rate))
  it('sums abnormal items and counts approval states', () => {
    expect(pageMetrics([
      { passedCheckCount: 3, abnormalCheckCount: 1, approvalState: 'IN_APPROVAL' },
      { passedCheckCount: 1, abnormalCheckCount: 1, approvalState: 'APPROVED' },
      { passedCheckCount: 5, abnormalCheckCount: 0, approvalState: null },
    ])).toEqual({ abnormal: 2, inApproval: 1, approved: 1, passRate: 75 })
  })
})

describe('completion label', () => {
  it.each([
    [{ finishedAt: '2026-12-01 16:00:00', flowStatus: 'FINISHED', overdueAt: null }, '已完成', 'success'],
    [{ finishedAt: '2026-12-01 16:00:00', flowStatus: 'FINISHED', overdueAt: '2026-11-30 18:00:00' }, '逾期完成', 'warning'],
    [{ finishedAt: '2026-12-01 16:00:00', flowStatus: 'TIMEOUT', overdueAt: null }, '逾期完成', 'warning'],
    [{ finishedAt: null, flowStatus: 'FINISHED' }, '完成时间待核实', 'info'],
    [{ finishedAt: null, flowStatus: 'TIMEOUT' }, '已逾期，待完成', 'danger'],
    [{ finishedAt: null, flowStatus: 'RUNNING' }, '进行中', 'warning'],
    [{ finishedAt: null, flowStatus: 'WAIT_START' }, '待执行', 'info'],
    [{ finishedAt: null, flowStatus: 'RETURNED' }, '待重新执行', 'info'],
    [{ finishedAt: null, flowStatus: 'CANCELLED' }, '已取消', 'info'],
    [{ finishedAt: null, flowStatus: 'SUSPENDED' }, '已挂起', 'info'],
    [{ finishedAt: '2026-12-01 16:00:00', flowStatus: 'RUNNING' }, '进行中', 'warning'],
    [{ finishedAt: null, flowStatus: 'ARCHIVED' }, 'ARCHIVED', 'info'],
    [{ finishedAt: null, flowStatus: null }, '—', 'info'],
  ])('%o is %s', (record, text, tone) => expect(completionLabel(record)).toEqual({ text, tone }))
})

describe('approval from the report', () => {
  const finished = { isCurrentRound: true, flowStatus: 'FINISHED', finishedAt: '2026-12-01 16:00:00' }
  it.each([
    ['current, finished, never submitted', { ...finished, approvalState: null }, true, false],
    ['current, finished, none', { ...finished, approvalState: 'NONE' }, true, false],
    ['current, rejected', { ...finished, approvalState: 'REJECTED' }, true, false],
    ['current, withdrawn', { ...finished, approvalState: 'WITHDRAWN' }, true, false],
    ['current, cancelled', { ...finished, approvalState: 'CANCELLED' }, true, false],
    ['current, in approval', { ...finished, approvalState: 'IN_APPROVAL' }, false, true],
    ['current, approved', { ...finished, approvalState: 'APPROVED' }, false, false],
    ['current, pending', { ...finished, approvalState: 'PENDING' }, false, false],
    ['an earlier execution', { ...finished, isCurrentRound: false, approvalState: 'REJECTED' }, false, false],
    ['an earlier execution in approval', { ...finished, isCurrentRound: false, approvalState: 'IN_APPROVAL' }, false, false],
    ['not finished', { ...finished, finishedAt: null, flowStatus: 'RUNNING', approvalState: null }, false, false],
    ['overdue but finished', { ...finished, flowStatus: 'TIMEOUT', approvalState: null }, true, false],
  ])('%s', (_, record, submit, recall) => {
    expect([canSubmitApproval(record), canRecallApproval(record)]).toEqual([submit, recall])
  })
})

describe('labels and words', () => {
  it.each([
    [null, 'list', '—'],
    [null, 'report', '未提交'],
    ['IN_APPROVAL', 'list', '审批中'],
    ['NONE', 'report', '无需审批'],
    ['ODD', 'list', 'ODD'],
  ])('approval %s in the %s is %s', (state, where, text) => expect(approvalLabel(state, where as 'list' | 'report').text).toBe(text))
  it.each([
    ['J_PASS_FAIL', 1, '通过', 'success'],
    ['J_PASS_FAIL', 0, '不通过', 'danger'],
    ['J_HAVE', 'NORMAL', '有', 'success'],
    ['J_EXIST', 'ABNORMAL', '不存在', 'danger'],
    ['J_ONLINE', '3.2', '3.2', 'info'],
  ])('%s with %s reads %s', (type, state, text, tone) => expect(resultWord(type, state)).toEqual({ text, tone }))
  it('has no word without a value, and counts the items', () => {
    expect(resultWord('J_YES_NO', null)).toBeNull()
    expect(itemCounts([{ resultState: 1 }, { resultState: 0 }, { resultState: null }, { resultState: 'NORMAL' }])).toEqual({ normal: 2, abnormal: 1, unrecorded: 1 })
  })
  it.each([
    [' XJ-1 ', 'XJ-1'],
    [['XJ-2', 'XJ-3'], 'XJ-2'],
    [undefined, ''],
  ])('record number of %o is %s', (q, n) => expect(recordNumberOf(q)).toBe(n))
  it('shows the completion time to the minute', () => {
    expect(finishedText('2026-12-01 16:05:09')).toBe('2026-12-01 16:05')
    expect(finishedText(null)).toBe('—')
  })
  it.each([
    ['ST-1', '2026-12', ''],
    ['ST-1', '', '请选择站点和月份'],
    ['', '2026-12', '请选择站点和月份'],
  ])('monthly sheet %s %s', (s, m, problem) => expect(monthlySheetProblem(s, m)).toBe(problem))
})
