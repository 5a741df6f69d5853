import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPrintDispatcher, type PrintOwner } from './printDispatcher'

function owner(overrides: Partial<PrintOwner> = {}) {
  const events: string[] = []
  const o: PrintOwner & { events: string[]; alive: boolean } = {
    events,
    alive: true,
    prepare: async () => {
      events.push('prepare')
    },
    isAlive: () => o.alive,
    activate: () => events.push('activate'),
    deactivate: () => events.push('deactivate'),
    ...overrides,
  }
  return o
}

afterEach(() => vi.useRealTimers())

describe('print dispatcher', () => {
  it('prints when the host calls back with the queued id', async () => {
    const sent: string[] = []
    const prints: number[] = []
    const d = createPrintDispatcher(async (id) => void sent.push(id), () => void prints.push(1))
    const o = owner()
    const done = d.request(o)
    await vi.waitFor(() => expect(sent).toHaveLength(1))
    expect(sent[0]).toMatch(/^[0-9a-f-]{36}$/)
    expect(sent[0]).toMatch(/^[A-Za-z0-9_-]{16,80}$/)
    d.dispatch('some-other-id')
    expect(prints).toEqual([])
    d.dispatch(sent[0])
    await done
    expect(prints).toEqual([1])
    expect(o.events).toEqual(['prepare', 'activate', 'deactivate'])
    expect(d.currentId).toBeUndefined()
  })

  it('fails after 15 s without the host callback', async () => {
    vi.useFakeTimers()
    const d = createPrintDispatcher(async () => {}, () => {})
    const done = d.request(owner())
    const outcome = expect(done).rejects.toThrow('打印响应超时，请确认打印窗口后重试')
    await vi.advanceTimersByTimeAsync(15000)
    await outcome
    expect(d.currentId).toBeUndefined()
  })

  it('refuses a second request while one is in progress', async () => {
    const d = createPrintDispatcher(async () => {}, () => {})
    const first = d.request(owner())
    await expect(d.request(owner())).rejects.toThrow('已有打印任务正在处理，请稍候')
    d.cancel()
    await expect(first).resolves.toBeUndefined()
  })

  it('finishes silently when the owner stops being alive while preparing', async () => {
    const sent: string[] = []
    const o = owner()
    o.prepare = async () => {
      o.alive = false
    }
    const d = createPrintDispatcher(async (id) => void sent.push(id), () => {})
    await expect(d.request(o)).resolves.toBeUndefined()
    expect(sent).toEqual([])
  })

  it('cancels only its own owner and never a job that is printing', async () => {
    const sent: string[] = []
    const a = owner()
    const d = createPrintDispatcher(async (id) => void sent.push(id), () => {
      d.cancel()
    })
    const done = d.request(a)
    d.cancel(owner())
    expect(d.currentId).toBeDefined()
    await vi.waitFor(() => expect(sent).toHaveLength(1))
    d.dispatch(sent[0])
    await done
    expect(a.events).toContain('activate')
  })

  it('passes on a send failure and a native print failure', async () => {
    const d = createPrintDispatcher(async () => Promise.reject(new Error('打印不可用')), () => {})
    await expect(d.request()).rejects.toThrow('打印不可用')
    const sent: string[] = []
    const e = createPrintDispatcher(async (id) => void sent.push(id), () => {
      throw new Error('native')
    })
    const done = e.request()
    await vi.waitFor(() => expect(sent).toHaveLength(1))
    e.dispatch(sent[0])
    await expect(done).rejects.toThrow('native')
  })
})
