import { describe, expect, it } from 'vitest'
import {
  approvalTitle, cancelReceiptOk, checkContext, decisionMessage, decisionReceipt, recallCancelsPending, refProblem, stageOf, submissionToCancel, submitMessage, submitReceipt,
  type LedgerRef,
} from './ledgerApproval'

const rec: LedgerRef = { id: 1, recordNumber: 'JZ1', stationCode: 'S', deviceName: 'COD在线分析仪', ledgerStatus: 'IN_APPROVAL', version: 3, approvalId: 'AP1', submissionKey: 'K1' }

describe('stages and titles', () => {
  it.each([
    ['IN_APPROVAL', '审批通过', '批准'],
    ['IN_REVIEW', '审核通过', '审核通过'],
    ['PENDING', '审核通过', '审核通过'],
  ])('%s', (status, approve, comment) => {
    expect(stageOf({ ledgerStatus: status })).toMatchObject({ approve, defaultComment: comment })
  })
  it('names the record', () => {
    expect(approvalTitle('MAINTENANCE', { deviceName: '', deviceCode: 'DEV-1' })).toBe('维护记录审批 - DEV-1')
    expect(refProblem({ recordNumber: 'JZ1', stationCode: '' })).toBe('台账编号或站点不完整，请刷新核对')
  })
})

describe('submit receipts', () => {
  const good = { ledgerStatus: 'IN_APPROVAL', submissionKey: 'K', approvalId: 'AP', submissionPending: false }
  it.each([
    ['complete', good, '提交审核成功'],
    ['pending synchronisation', { ...good, ledgerStatus: 'IN_REVIEW', approvalId: '', submissionPending: true }, '提交申请已保存，正在同步审批'],
    ['already approved', { ...good, ledgerStatus: 'APPROVED' }, '审批已通过'],
    ['sent back', { ...good, ledgerStatus: 'REJECTED' }, '原申请已被驳回，请核对记录'],
    ['no submission key', { ...good, submissionKey: '' }, null],
    ['a status outside the six', { ...good, ledgerStatus: 'COMPLETED' }, null],
    ['approval id not text', { ...good, approvalId: null }, null],
    ['pending flag missing', { ...good, submissionPending: undefined }, null],
  ])('%s', (_name, data, message) => {
    const r = submitReceipt(data)
    expect(r === null ? null : submitMessage(r)).toBe(message)
  })
})

describe('the approval context', () => {
  const ctx = { approvalId: 'AP1', submissionKey: 'K1', version: 3, businessId: 'JZ1', businessType: 'LEDGER', ledgerCategory: 'CALIBRATION', status: 'PENDING' }
  it.each([
    ['matches', ctx, { approvalId: 'AP1', submissionKey: 'K1', version: 3 }],
    ['another category', { ...ctx, ledgerCategory: 'VERIFICATION' }, '审批上下文缺失或绑定已变化，请刷新核对'],
    ['no submission key', { ...ctx, submissionKey: null }, '审批上下文缺失或绑定已变化，请刷新核对'],
    ['a version that is no integer', { ...ctx, version: 1.5 }, '审批上下文缺失或绑定已变化，请刷新核对'],
    ['already decided', { ...ctx, status: 'APPROVED' }, '审批上下文缺失或绑定已变化，请刷新核对'],
    ['a new submission since the record was shown', { ...ctx, submissionKey: 'K2' }, '审批批次已变化，请刷新核对后再操作'],
  ])('%s', (_name, data, want) => expect(checkContext(data, rec, 'CALIBRATION')).toEqual(want))
})

describe('decision receipts', () => {
  it.each([
    ['approve, done', 'approve', { ledgerStatus: 'APPROVED', approvalStatus: 'APPROVED', synchronizationPending: false }, '审批通过已确认'],
    ['approve keeps IN_APPROVAL', 'approve', { ledgerStatus: 'IN_APPROVAL', approvalStatus: 'IN_APPROVAL', synchronizationPending: false }, '当前步骤已处理，后续审批尚未完成'],
    ['approve still synchronising', 'approve', { ledgerStatus: 'APPROVED', approvalStatus: 'APPROVED', synchronizationPending: true }, '审批通过已执行，台账状态正在同步'],
    ['reject answered as approved', 'reject', { ledgerStatus: 'APPROVED', approvalStatus: 'APPROVED', synchronizationPending: false }, null],
    ['recall', 'recall', { ledgerStatus: 'WITHDRAWN', approvalStatus: 'WITHDRAWN', synchronizationPending: false }, '审批通过已确认'],
    ['no pending flag', 'approve', { ledgerStatus: 'APPROVED', approvalStatus: 'APPROVED' }, null],
  ] as const)('%s', (_name, action, data, message) => {
    const r = decisionReceipt(data, action)
    expect(r === null ? null : decisionMessage(r, '审批通过')).toBe(message)
  })
})

describe('recall of a submission still being synchronised', () => {
  it('becomes a cancel of the pending submission', () => {
    expect(recallCancelsPending({ ledgerStatus: 'IN_REVIEW', approvalId: '' })).toBe(true)
    expect(recallCancelsPending({ ledgerStatus: 'IN_REVIEW', approvalId: null })).toBe(true)
    expect(recallCancelsPending({ ledgerStatus: 'IN_REVIEW', approvalId: 'AP1' })).toBe(false)
    expect(recallCancelsPending({ ledgerStatus: 'IN_APPROVAL', approvalId: '' })).toBe(false)
  })
  it('believes only a complete cancel receipt', () => {
    const good = { cancelled: true, submissionKey: 'K1', submissionPending: false, approvalId: '', ledgerStatus: 'COMPLETED' }
    expect(cancelReceiptOk(good, 'K1')).toBe(true)
    for (const bad of [{ ...good, submissionKey: 'K2' }, { ...good, approvalId: 'AP9' }, { ...good, ledgerStatus: 'IN_REVIEW' }, { ...good, cancelled: 'true' }]) expect(cancelReceiptOk(bad, 'K1')).toBe(false)
  })
  it('reads the submission first when the key is not known', () => {
    const pending: LedgerRef = { ...rec, ledgerStatus: 'IN_REVIEW', approvalId: '', submissionKey: '' }
    const state = { businessId: 'JZ1', ledgerCategory: 'CALIBRATION', stationCode: 'S', version: 3, ledgerStatus: 'IN_REVIEW', submissionKey: 'K7', submissionPending: true, canCancelPending: true }
    expect(submissionToCancel(state, pending, 'CALIBRATION')).toEqual({ submissionKey: 'K7' })
    expect(submissionToCancel({ ...state, canCancelPending: false }, pending, 'CALIBRATION')).toBe('申请尚未同步确认，暂不能安全撤销，请稍后刷新核对')
    expect(submissionToCancel({ ...state, version: 4 }, pending, 'CALIBRATION')).toBe('审批批次已变化，请刷新核对后再操作')
  })
})
