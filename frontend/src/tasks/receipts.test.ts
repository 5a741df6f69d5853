import { describe, expect, it } from 'vitest'
import {
  CHECKOUT_UNCONFIRMED, checkOutReceipt, checkPosition, completionReceipt, INVALID_POSITION, PREFLIGHT_MALFORMED, preflightIssues, stateReceipt,
  SUBMIT_UNCONFIRMED, submitReceipt, UNCONFIRMED,
} from './receipts'

const env = (data: unknown, code: unknown = 200) => ({ code, data })
const wf = (o: Record<string, unknown> = {}) => ({ id: 4, version: 2, flowStatus: 'RUNNING', finishedAt: null, ...o })

describe('state change receipts', () => {
  it.each([
    ['running after start', env(wf()), 'RUNNING', true],
    ['still waiting after start', env(wf({ flowStatus: 'WAIT_START' })), 'RUNNING', false],
    ['another order', env(wf({ id: 5 })), 'RUNNING', false],
    ['version missing', env(wf({ version: undefined })), 'RUNNING', false],
    ['negative version', env(wf({ version: -1 })), 'RUNNING', false],
    ['fractional version', env(wf({ version: 1.5 })), 'RUNNING', false],
    ['finished after start', env(wf({ finishedAt: '2026-12-01 10:00:00' })), 'RUNNING', false],
    ['not code 200', env(wf(), 0), 'RUNNING', false],
    ['suspended', env(wf({ flowStatus: 'SUSPENDED' })), 'SUSPENDED', true],
    ['resumed', env(wf({ flowStatus: 'WAIT_START', version: 0 })), 'WAIT_START', true],
  ] as const)('%s', (_n, answer, target, accepted) => {
    if (accepted) expect(stateReceipt(answer, 4, target).id).toBe(4)
    else expect(() => stateReceipt(answer, 4, target)).toThrow(UNCONFIRMED)
  })

  it.each([
    ['finished', { workflow: wf({ flowStatus: 'FINISHED', finishedAt: 'x' }) }, true],
    ['finished late', { workflow: wf({ flowStatus: 'TIMEOUT', finishedAt: 'x' }) }, true],
    ['no finishing time', { workflow: wf({ flowStatus: 'FINISHED' }) }, false],
    ['still running', { workflow: wf({ finishedAt: 'x' }) }, false],
    ['order at the top level', wf({ flowStatus: 'FINISHED', finishedAt: 'x' }), false],
  ])('completion %s', (_n, data, accepted) => {
    if (accepted) expect(completionReceipt(env(data), 4).flowStatus).toBeTruthy()
    else expect(() => completionReceipt(env(data), 4)).toThrow(UNCONFIRMED)
  })

  it('takes a preflight list and refuses any other shape', () => {
    expect(preflightIssues([])).toEqual([])
    expect(preflightIssues([{ itemName: 'A', reason: 'R' }])).toHaveLength(1)
    expect(() => preflightIssues({ issues: [] })).toThrow(PREFLIGHT_MALFORMED)
  })
})

describe('coordinate check', () => {
  it.each([
    [32.26, 118.84, true], [90, 180, true], [-90, -180, true], [91, 0, false], [0, 180.5, false], [-90.1, 0, false],
    [Number.NaN, 0, false], [0, Number.POSITIVE_INFINITY, false], ['32', 118, false],
  ] as const)('(%s, %s) accepted: %s', (lat, lng, accepted) => {
    if (accepted) expect(checkPosition(lat, lng)).toEqual({ latitude: lat, longitude: lng })
    else expect(() => checkPosition(lat, lng)).toThrow(INVALID_POSITION)
  })
})

describe('check-out receipts', () => {
  const good = { checkedOut: true, requiresConfirmation: false, stationCode: 'S1', checkInId: 3 }
  it.each([
    ['confirmed', good, true],
    ['another station', { ...good, stationCode: 'S2' }, false],
    ['not checked out', { ...good, checkedOut: false }, false],
    ['no check-in id', { ...good, checkInId: 0 }, false],
    ['confirmation flag missing', { checkedOut: true, stationCode: 'S1', checkInId: 3 }, false],
  ])('%s', (_n, data, accepted) => {
    if (accepted) expect(checkOutReceipt(data, 'S1')).toBe(data)
    else expect(() => checkOutReceipt(data, 'S1')).toThrow(CHECKOUT_UNCONFIRMED)
  })
  it('reports an answer that asks for confirmation with the server message', () => {
    expect(() => checkOutReceipt({ ...good, requiresConfirmation: true }, 'S1', '距离站点过远，需管理员确认')).toThrow('距离站点过远，需管理员确认')
    expect(() => checkOutReceipt({ ...good, requiresConfirmation: true }, 'S1')).toThrow(CHECKOUT_UNCONFIRMED)
  })
})

describe('approval submit receipts', () => {
  const base = { approvalState: 'IN_APPROVAL', approvalId: 'AP1', submissionPending: false, contentLocked: true }
  it.each([
    ['delivered', base, '审批已提交，等待处理'],
    ['pending without an id', { ...base, approvalId: '', submissionPending: true }, '提交已保存，正在同步审批；内容已锁定，请勿重复提交'],
    ['empty id but not pending', { ...base, approvalId: '', submissionPending: false }, null],
    ['id but pending', { ...base, submissionPending: true }, null],
    ['not locked', { ...base, contentLocked: false }, null],
    ['wrong state', { ...base, approvalState: 'APPROVED' }, null],
    ['id not text', { ...base, approvalId: 7 }, null],
  ])('%s', (_n, data, notice) => {
    if (notice) expect(submitReceipt(env(data)).notice).toBe(notice)
    else expect(() => submitReceipt(env(data))).toThrow(SUBMIT_UNCONFIRMED)
  })
})
