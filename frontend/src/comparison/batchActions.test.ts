import { describe, expect, it } from 'vitest'
import { batchOutcome, batchPlan, batchReport } from './batchActions'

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
})
