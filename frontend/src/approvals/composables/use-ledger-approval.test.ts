import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const calls: { name: string; body: Record<string, unknown> }[] = []
let answers: Record<string, (body: Record<string, unknown>) => unknown> = {}
vi.mock('../api', () => ({
  ledgerApproval: vi.fn(async (name: string, body: Record<string, unknown>) => {
    calls.push({ name, body })
    return answers[name](body)
  }),
}))
const toasts: string[] = []
vi.mock('@/shell/notify', () => ({ toast: { success: (m: string) => toasts.push('ok:' + m), error: (m: string) => toasts.push('error:' + m), warning: (m: string) => toasts.push('warn:' + m), info: () => undefined } }))
vi.mock('element-plus', () => ({ ElMessageBox: { prompt: vi.fn(async () => ({ value: '理由' })), confirm: vi.fn(async () => undefined) } }))
vi.mock('vue-router', () => ({ useRoute: () => ({ fullPath: '/ledger/calibration' }) }))
vi.mock('@/session/currentIdentity', () => ({ currentIdentityToken: () => identity }))
let identity = 'me'

import { ledgerButtons, useLedgerApproval } from './use-ledger-approval'
import type { LedgerRef } from '../ledgerApproval'

const rec = (over: Partial<LedgerRef> = {}): LedgerRef => ({ id: 1, recordNumber: 'JZ1', stationCode: 'S', deviceName: 'COD', ledgerStatus: 'COMPLETED', version: 2, approvalId: '', submissionKey: '', ...over })

function setup(record: LedgerRef) {
  let shown = record
  const reload = vi.fn(async () => undefined)
  const flow = useLedgerApproval({ category: 'CALIBRATION', current: () => shown, reload })
  return { flow, reload, change: (r: LedgerRef) => (shown = r) }
}

beforeEach(() => {
  setActivePinia(createPinia())
  calls.length = 0
  toasts.length = 0
  identity = 'me'
  answers = {}
})

describe('the ledger approval procedure', () => {
  it('runs one operation per record at a time; a second click while busy does nothing', async () => {
    let release!: () => void
    answers.submit = () => new Promise((r) => (release = () => r({ ledgerStatus: 'IN_APPROVAL', submissionKey: 'K', approvalId: 'AP', submissionPending: false })))
    const { flow, reload } = setup(rec())
    const first = flow.run('submit', rec())
    const second = flow.run('submit', rec())
    await second
    expect(flow.busy(rec())).toBe(true)
    release()
    await first
    expect(calls.map((c) => c.name)).toEqual(['submit'])
    expect(calls[0].body).toMatchObject({ businessType: 'LEDGER', ledgerCategory: 'CALIBRATION', businessId: 'JZ1', expectedVersion: 2, title: '校准记录审批 - COD' })
    expect(toasts).toEqual(['ok:提交审核成功'])
    expect(reload).toHaveBeenCalledTimes(1)
  })

  it('drops the answer when the login identity changed mid-operation', async () => {
    answers.submit = () => {
      identity = 'someone else'
      return { ledgerStatus: 'IN_APPROVAL', submissionKey: 'K', approvalId: 'AP', submissionPending: false }
    }
    const { flow, reload } = setup(rec())
    await flow.run('submit', rec())
    expect(toasts).toEqual(['warn:页面、记录或登录身份已变化'])
    expect(reload).not.toHaveBeenCalled()
  })

  it('drops the answer when the record changed meanwhile', async () => {
    const { flow, change } = setup(rec())
    answers.submit = () => {
      change(rec({ version: 3 }))
      return { ledgerStatus: 'IN_APPROVAL', submissionKey: 'K', approvalId: 'AP', submissionPending: false }
    }
    await flow.run('submit', rec())
    expect(toasts).toEqual(['warn:页面、记录或登录身份已变化'])
  })

  it('does not believe a receipt that still shows the old state', async () => {
    answers.submit = () => ({ ledgerStatus: 'COMPLETED', submissionKey: 'K', approvalId: 'AP', submissionPending: false })
    const { flow, reload } = setup(rec())
    await flow.run('submit', rec())
    expect(toasts).toEqual(['error:审批提交回执不完整，请刷新核对原记录'])
    expect(reload).not.toHaveBeenCalled()
  })

  it('approves with the context read first, and reports a step still open', async () => {
    const shown = rec({ ledgerStatus: 'IN_APPROVAL', approvalId: 'AP1', submissionKey: 'K1', version: 3 })
    answers.context = () => ({ approvalId: 'AP1', submissionKey: 'K1', version: 3, businessId: 'JZ1', businessType: 'LEDGER', ledgerCategory: 'CALIBRATION', status: 'PENDING' })
    answers.approve = () => ({ ledgerStatus: 'IN_APPROVAL', approvalStatus: 'IN_APPROVAL', synchronizationPending: false })
    const { flow } = setup(shown)
    await flow.run('approve', shown)
    expect(calls.map((c) => c.name)).toEqual(['context', 'approve'])
    expect(calls[1].body).toMatchObject({ approvalId: 'AP1', submissionKey: 'K1', expectedVersion: 3, comment: '理由' })
    expect(toasts).toEqual(['ok:当前步骤已处理，后续审批尚未完成'])
  })

  it('turns a recall of a submission still being synchronised into a cancel of it', async () => {
    const shown = rec({ ledgerStatus: 'IN_REVIEW', approvalId: '', submissionKey: '', version: 4 })
    answers.submission = () => ({ businessId: 'JZ1', ledgerCategory: 'CALIBRATION', stationCode: 'S', version: 4, ledgerStatus: 'IN_REVIEW', submissionKey: 'K9', approvalId: '', submissionPending: true, canCancelPending: true })
    answers['cancel-pending'] = () => ({ cancelled: true, submissionKey: 'K9', submissionPending: false, approvalId: '', ledgerStatus: 'COMPLETED' })
    const { flow } = setup(shown)
    await flow.run('recall', shown)
    expect(calls.map((c) => c.name)).toEqual(['submission', 'cancel-pending'])
    expect(toasts).toEqual(['ok:未确认申请已撤销，台账状态已恢复'])
  })

  it.each([
    ['IN_REVIEW', false, 'ok:更正申请已提交'],
    ['IN_REVIEW', true, 'ok:更正申请已保存，正在同步审批'],
    ['IN_APPROVAL', false, 'error:审批提交回执不完整，请刷新核对原记录'],
  ])('files a correction with its data; a receipt in %s (pending %s) gives %s', async (ledgerStatus, submissionPending, toast) => {
    const shown = rec({ ledgerStatus: 'APPROVED', approvalId: 'AP0', submissionKey: 'K0', version: 5 })
    answers.correct = () => ({ ledgerStatus, submissionKey: 'K2', approvalId: 'AP2', submissionPending })
    const { flow, reload } = setup(shown)
    const data = { record: { id: 1 }, details: [] }
    const confirmed = await flow.run('correct', shown, { correctionData: data, receiptStatus: 'IN_REVIEW' })
    expect(calls[0].body).toMatchObject({ ledgerCategory: 'CALIBRATION', businessId: 'JZ1', expectedVersion: 5, comment: '理由', correctionData: data })
    expect(toasts).toEqual([toast])
    expect(confirmed).toBe(toast.startsWith('ok:'))
    expect(reload).toHaveBeenCalledTimes(confirmed ? 1 : 0)
  })

  it('attempts an operation without telling the user, and keeps a refusal apart from a receipt', async () => {
    const { flow, reload } = setup(rec())
    answers.submit = () => ({ ledgerStatus: 'IN_REVIEW', submissionKey: 'K', approvalId: '', submissionPending: true })
    const done = await flow.attempt('submit', rec())
    expect(done).toEqual({ state: 'done', message: '提交申请已保存，正在同步审批', receipt: { ledgerStatus: 'IN_REVIEW', submissionKey: 'K', approvalId: '', submissionPending: true } })
    const refusal = Object.assign(new Error('当前台账状态不能提交审核'), { code: 702 })
    answers.submit = () => Promise.reject(refusal)
    expect(await flow.attempt('submit', rec())).toEqual({ state: 'failed', failure: refusal, message: '当前台账状态不能提交审核' })
    expect(toasts).toEqual([])
    expect(reload).not.toHaveBeenCalled()
  })

  it('offers buttons by status and role', () => {
    expect(ledgerButtons({ ledgerStatus: 'COMPLETED', approvalId: '' }, false)).toEqual(['submit'])
    expect(ledgerButtons({ ledgerStatus: 'IN_APPROVAL', approvalId: 'AP' }, true)).toEqual(['approve', 'reject', 'recall'])
    expect(ledgerButtons({ ledgerStatus: 'IN_REVIEW', approvalId: '' }, true)).toEqual(['recall'])
    expect(ledgerButtons({ ledgerStatus: 'APPROVED', approvalId: 'AP' }, false)).toEqual(['void-request', 'correct'])
    expect(ledgerButtons({ ledgerStatus: 'WITHDRAWN', approvalId: '' }, false)).toEqual([])
  })
})
