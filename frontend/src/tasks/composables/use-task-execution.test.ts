import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

// The server as the dialog sees it: one running order at S1 whose items are all done.
let order: Record<string, unknown>
const calls: string[] = []
let answers: Record<string, () => unknown> = {}
vi.mock('../api', () => ({
  tasksApi: new Proxy({}, {
    get: (_t, name: string) => async () => {
      calls.push(name)
      if (answers[name]) return answers[name]()
      if (name === 'order') return order
      if (name === 'items') return [{ id: 1, status: 'DONE' }]
      if (name === 'links') return []
      if (name === 'completionDetails') return []
      throw new Error('unexpected call ' + name)
    },
  }),
}))
const toasts: string[] = []
vi.mock('@/shell/notify', () => ({ toast: { success: (m: string) => toasts.push('ok:' + m), error: (m: string) => toasts.push('error:' + m), warning: (m: string) => toasts.push('warn:' + m), info: () => undefined } }))

import { useTaskExecution } from './use-task-execution'

const running = () => ({
  id: 4, version: 3, flowStatus: 'RUNNING', startedAt: '2026-12-15 08:00:00', finishedAt: null, approvalState: null, stationCode: 'S1', onSite: true,
  taskExecution: { id: 4, canExecute: true, allowedActions: ['COMPLETE', 'FILL'] },
})
const finished = () => ({ code: 200, data: { workflow: { ...running(), flowStatus: 'FINISHED', finishedAt: '2026-12-15 10:00:00' } } })

beforeEach(() => {
  setActivePinia(createPinia())
  calls.length = 0
  toasts.length = 0
  order = running()
  answers = { complete: () => { order = finished().data.workflow; return finished() } }
})

describe('completion with check-out', () => {
  it.each([
    ['a confirmed check-out', { latitude: 32.2, longitude: 118.8 }, { code: 200, data: { checkedOut: true, requiresConfirmation: false, stationCode: 'S1', checkInId: 7 } }, 'ok:工单已完成，出站打卡成功'],
    ['latitude 91, refused before any check-out', { latitude: 91, longitude: 118.8 }, null, 'warn:工单已完成，但出站未确认：定位坐标无效'],
    ['an answer that asks for confirmation', { latitude: 32.2, longitude: 118.8 }, { code: 200, message: '需主管确认', data: { checkedOut: false, requiresConfirmation: true, stationCode: 'S1', checkInId: 7 } }, 'warn:工单已完成，但出站未确认：需主管确认'],
    ['another station in the answer', { latitude: 32.2, longitude: 118.8 }, { code: 200, data: { checkedOut: true, requiresConfirmation: false, stationCode: 'S2', checkInId: 7 } }, 'warn:工单已完成，但出站未确认：出站回执未确认，请核对打卡记录'],
  ])('%s leaves the order completed', async (_n, position, answer, message) => {
    if (answer) answers.checkOut = () => answer
    const run = useTaskExecution(async () => position)
    await run.load(4)
    expect(await run.complete('备注', true)).toBe('done')
    expect(calls.filter((c) => c === 'complete')).toHaveLength(1)
    expect(calls.includes('checkOut')).toBe(answer !== null)
    expect(toasts).toEqual([message])
    expect(run.order.value?.flowStatus).toBe('FINISHED')
  })

  it('a position that cannot be read is reported after completion', async () => {
    const run = useTaskExecution(async () => { throw new Error('定位失败：超时') })
    await run.load(4)
    expect(await run.complete('', true)).toBe('done')
    expect(toasts).toEqual(['warn:工单已完成，但出站未确认：定位失败：超时'])
  })

  it('stops at an open preflight issue without completing', async () => {
    answers.completionDetails = () => [{ itemName: '试剂余量检查', reason: '缺少关联台账' }]
    const run = useTaskExecution(async () => ({ latitude: 0, longitude: 0 }))
    await run.load(4)
    expect(await run.complete('', true)).toBe('failed')
    expect(calls).not.toContain('complete')
    expect(run.issues.value).toHaveLength(1)
    expect(toasts).toEqual(['warn:请先处理完成检查中列出的事项'])
  })

  it('refuses a completion answer that does not show the order finished and does not check out', async () => {
    answers.complete = () => ({ code: 200, data: { workflow: running() } })
    const run = useTaskExecution(async () => ({ latitude: 0, longitude: 0 }))
    await run.load(4)
    expect(await run.complete('', true)).toBe('failed')
    expect(calls).not.toContain('checkOut')
    expect(toasts).toEqual(['error:操作回执未确认，请重新加载原工单核对，勿重复提交'])
  })

  it('drops the answer of an order closed meanwhile', async () => {
    let release!: () => void
    answers.complete = () => new Promise((r) => (release = () => r(finished())))
    const run = useTaskExecution(async () => ({ latitude: 32, longitude: 118 }))
    await run.load(4)
    const pending = run.complete('', true)
    await vi.waitFor(() => expect(calls).toContain('complete'))
    run.close()
    release()
    await pending
    expect(calls).not.toContain('checkOut')
    expect(toasts).toEqual([])
  })
})

describe('state changes', () => {
  it('does not accept a start answer that still shows the order waiting', async () => {
    order = { ...running(), flowStatus: 'WAIT_START', startedAt: null, taskExecution: { id: 4, canExecute: true, allowedActions: ['START'] } }
    answers.start = () => ({ code: 200, data: { ...order, version: 4 } })
    const run = useTaskExecution()
    await run.load(4)
    expect(await run.start()).toBe(false)
    expect(toasts).toEqual(['error:操作回执未确认，请重新加载原工单核对，勿重复提交'])
  })
  it('refuses an action the server does not list, without calling it', async () => {
    const run = useTaskExecution()
    await run.load(4)
    expect(await run.suspend()).toBe(false)
    expect(calls).not.toContain('suspend')
    expect(toasts).toEqual(['warn:当前工单不允许此操作，请重新加载核对'])
  })
})
