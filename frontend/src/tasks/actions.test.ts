import { describe, expect, it } from 'vitest'
import { allows, fillLock, NO_RIGHTS, refusal, REFUSED_ACTION, REFUSED_APPROVAL, type Action, type OrderState } from './actions'

const order = (o: Partial<OrderState> = {}, exec: Record<string, unknown> | null = { id: 9, canExecute: true }): OrderState => ({
  id: 9, flowStatus: 'RUNNING', startedAt: '2026-12-01 08:00:00', finishedAt: null, approvalState: null, taskExecution: exec, ...o,
})
const done = [{ status: 'DONE' }, { status: 'SKIPPED' }]
const open = [{ status: 'DONE' }, { status: 'WAIT' }]

describe('allowed actions from the server list', () => {
  it('allows exactly what is listed when the view belongs to the order', () => {
    const o = order({ flowStatus: 'WAIT_START', startedAt: null }, { id: 9, canExecute: true, allowedActions: ['COMPLETE', 'FILL'] })
    const all: Action[] = ['start', 'suspend', 'resume', 'complete', 'submit', 'recall', 'fill']
    expect(all.filter((a) => allows(o, a, open))).toEqual(['complete', 'fill'])
  })

  it('falls back to the state machine when the view is for another order or has no list', () => {
    const other = order({ flowStatus: 'WAIT_START', startedAt: null }, { id: 10, canExecute: true, allowedActions: [] })
    expect(allows(other, 'start', [])).toBe(true)
    const noList = order({ flowStatus: 'WAIT_START', startedAt: null }, { id: 9, canExecute: true })
    expect(allows(noList, 'start', [])).toBe(true)
  })
})

describe('allowed actions from the local state machine', () => {
  type Case = [string, Partial<OrderState>, Action, boolean, { status?: unknown }[]?]
  const cases: Case[] = [
    ['start from WAIT_START', { flowStatus: 'WAIT_START', startedAt: null }, 'start', true],
    ['start from RETURNED', { flowStatus: 'RETURNED' }, 'start', true],
    ['start from TIMEOUT', { flowStatus: 'TIMEOUT' }, 'start', true],
    ['no start while RUNNING', {}, 'start', false],
    ['resume only SUSPENDED', { flowStatus: 'SUSPENDED' }, 'resume', true],
    ['no resume while RUNNING', {}, 'resume', false],
    ['suspend RUNNING', {}, 'suspend', true],
    ['no suspend of SUSPENDED', { flowStatus: 'SUSPENDED' }, 'suspend', false],
    ['complete with all items done or skipped', {}, 'complete', true, done],
    ['no complete with an open item', {}, 'complete', false, open],
    ['no complete when never started', { startedAt: null }, 'complete', false, done],
    ['complete a late order', { flowStatus: 'TIMEOUT' }, 'complete', true, done],
    ['no action once finished', { flowStatus: 'FINISHED', finishedAt: '2026-12-01 10:00:00' }, 'suspend', false],
    ['nothing while in approval', { approvalState: 'IN_APPROVAL' }, 'suspend', false],
    ['submit a finished order', { flowStatus: 'FINISHED', finishedAt: 'x' }, 'submit', true],
    ['resubmit after rejection', { flowStatus: 'FINISHED', finishedAt: 'x', approvalState: 'REJECTED' }, 'submit', true],
    ['no submit while approved', { flowStatus: 'FINISHED', finishedAt: 'x', approvalState: 'APPROVED' }, 'submit', false],
    ['no submit before finishing', {}, 'submit', false],
    ['recall in approval', { flowStatus: 'FINISHED', finishedAt: 'x', approvalState: 'IN_APPROVAL' }, 'recall', true],
    ['no recall after withdrawal', { flowStatus: 'FINISHED', finishedAt: 'x', approvalState: 'WITHDRAWN' }, 'recall', false],
    ['maintenance only while running', { flowStatus: 'TIMEOUT' }, 'maintenance', false],
  ]
  it.each(cases)('%s', (_name, o, action, expected, items = []) => expect(allows(order(o), action, items)).toBe(expected))

  it('allows nothing without execution rights, and says why', () => {
    const o = order({ flowStatus: 'WAIT_START' }, { id: 9, canExecute: false })
    expect((['start', 'suspend', 'submit', 'fill'] as Action[]).some((a) => allows(o, a, []))).toBe(false)
    expect(refusal(o, 'start')).toBe(NO_RIGHTS)
    expect(refusal(order(), 'start')).toBe(REFUSED_ACTION)
    expect(refusal(order(), 'recall')).toBe(REFUSED_APPROVAL)
  })
})

describe('fill locks', () => {
  it.each([
    ['approved', { approvalState: 'APPROVED' }, null, true, '审批已通过，原记录已锁定；需要调整时请发起更正。'],
    ['in approval, delivery pending', { approvalState: 'IN_APPROVAL', approvalSubmissionPending: true }, null, true, '本次作业已完成，审批正在交付，提交内容已锁定。可稍后刷新查看审批记录。'],
    ['in approval', { approvalState: 'IN_APPROVAL' }, null, true, '本次作业已完成，正在审核；提交内容已锁定。'],
    ['FILL not listed, with its reason', {}, { id: 9, canExecute: true, allowedActions: ['SUBMIT'], blockedReasons: { FILL: '请先进站打卡' } }, true, '请先进站打卡'],
    ['not started', { flowStatus: 'WAIT_START' }, undefined, true, ''],
    ['finished', { flowStatus: 'FINISHED', finishedAt: 'x' }, undefined, true, ''],
    ['running with FILL listed', {}, { id: 9, canExecute: true, allowedActions: ['FILL'] }, false, ''],
    ['late and running locally', { flowStatus: 'TIMEOUT' }, undefined, false, ''],
  ] as const)('%s', (_n, o, exec, locked, message) => {
    const state = exec === undefined ? order(o as Partial<OrderState>) : order(o as Partial<OrderState>, exec as Record<string, unknown> | null)
    expect(fillLock(state)).toEqual({ locked, message })
  })
})
