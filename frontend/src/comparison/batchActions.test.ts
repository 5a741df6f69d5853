import { describe, expect, it } from 'vitest'
import { HttpError } from '@/http/HttpError'
import { SUBMIT_RECEIPT_INCOMPLETE } from '@/approvals/ledgerApproval'
import { batchOutcome, batchPlan, batchReport, submitVerdict, tallyVerdicts, type SubmitAttempt } from './batchActions'

describe('batch actions', () => {
  const rows = [{ id: 1, ledgerStatus: 'DRAFT' }, { id: 2, ledgerStatus: 'COMPLETED' }, { id: 3, ledgerStatus: 'DRAFT' }, { id: 4, ledgerStatus: 'APPROVED' }]
  it.each([
    ['recalculate', [1, 3], '确认重新计算 2 条比对记录？另外 2 条将跳过。每条独立处理，未确认项会保留原因。'],
    ['submit', [2], '确认提交审核 1 条比对记录？另外 3 条将跳过。每条独立处理，未确认项会保留原因。'],
  ] as const)('%s takes only its records', (action, ids, question) => {
    const plan = batchPlan(rows, action)
    expect(plan.eligible.map((r) => r.id)).toEqual(ids)
    expect(plan.question).toBe(question)
  })
  it('reports each record: confirmed, refused with its reason, or not answered', () => {
    const o = batchOutcome([1, 3, 5], [{ id: 1, confirmed: true }, { id: 3, confirmed: false, reason: '仅草稿可重新计算' }], 2)
    expect(o).toEqual({ confirmed: 1, unconfirmed: [{ id: 3, reason: '仅草稿可重新计算' }], skipped: 2, pending: 1 })
    expect(batchReport(o)).toBe('已确认 1 条；未确认 1 条；跳过 2 条；待核对 1 条')
    expect(batchOutcome([1], null, 0).pending).toBe(1)
  })

  const http = (message: string, code: number, status: number | undefined, kind: string) => new HttpError(message, { code, status, errorCode: 'X', kind: kind as never })
  it.each<[string, SubmitAttempt, ReturnType<typeof submitVerdict>]>([
    ['a receipt with its approval', { state: 'done', receipt: { submissionPending: false } }, { kind: 'confirmed' }],
    ['a receipt still synchronising', { state: 'done', receipt: { submissionPending: true } }, { kind: 'pending', reason: '提交申请已保存，正在同步审批' }],
    ['a business refusal', { state: 'failed', failure: http('当前台账状态不能提交审核', 702, 200, 'business'), message: '当前台账状态不能提交审核' }, { kind: 'unconfirmed', reason: '当前台账状态不能提交审核' }],
    ['a stale version', { state: 'failed', failure: http('台账已被修改，请刷新核对', 409, 409, 'conflict'), message: '台账已被修改，请刷新核对' }, { kind: 'unconfirmed', reason: '台账已被修改，请刷新核对' }],
    ['a refusal before sending', { state: 'failed', failure: new Error('台账编号或站点不完整，请刷新核对'), message: '台账编号或站点不完整，请刷新核对' }, { kind: 'unconfirmed', reason: '台账编号或站点不完整，请刷新核对' }],
    ['a lost connection', { state: 'failed', failure: http('网络连接失败', 0, undefined, 'network'), message: '网络连接失败' }, { kind: 'pending', reason: '网络连接失败' }],
    ['a server failure', { state: 'failed', failure: http('服务器内部错误', 500, 500, 'server'), message: '服务器内部错误' }, { kind: 'pending', reason: '服务器内部错误' }],
    ['a garbled receipt', { state: 'failed', failure: new Error(SUBMIT_RECEIPT_INCOMPLETE), message: SUBMIT_RECEIPT_INCOMPLETE }, { kind: 'pending', reason: SUBMIT_RECEIPT_INCOMPLETE }],
    ['an answer dropped after a change of login', { state: 'ignored', message: '页面、记录或登录身份已变化' }, { kind: 'pending', reason: '页面、记录或登录身份已变化' }],
    ['a record already busy', null, { kind: 'pending', reason: '该记录正在处理中' }],
  ])('a submission ending in %s counts as %o', (_name, attempt, verdict) => {
    expect(submitVerdict(attempt)).toEqual(verdict)
  })
  it('tallies a batch processed record by record, keeping the reasons of the refused', () => {
    const o = tallyVerdicts([
      { id: 1, verdict: { kind: 'confirmed' } },
      { id: 2, verdict: { kind: 'unconfirmed', reason: '当前台账状态不能提交审核' } },
      { id: 3, verdict: { kind: 'pending', reason: '网络连接失败' } },
      { id: 4, verdict: { kind: 'confirmed' } },
    ], 3)
    expect(o).toEqual({ confirmed: 2, unconfirmed: [{ id: 2, reason: '当前台账状态不能提交审核' }], skipped: 3, pending: 1 })
    expect(batchReport(o)).toBe('已确认 2 条；未确认 1 条；跳过 3 条；待核对 1 条')
  })
})
