import { describe, expect, it, vi } from 'vitest'

describe('center bookkeeping', () => {
  it('folds loads requested while one runs into one follow-up run', async () => {
    const { singleFlight, takeBatch, releaseBatch } = await import('./bus')
    let release: () => void = () => undefined
    const run = vi.fn(() => new Promise<void>((resolve) => (release = resolve)))
    const flight = singleFlight(run)
    void flight.request()
    void flight.request()
    void flight.request()
    expect(run).toHaveBeenCalledTimes(1)
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(run).toHaveBeenCalledTimes(2)
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(run).toHaveBeenCalledTimes(2)
    expect(takeBatch('u1')).toBe(true)
    expect(takeBatch('u1')).toBe(false)
    expect(takeBatch('u2')).toBe(true)
    releaseBatch('u1')
    expect(takeBatch('u1')).toBe(true)
  })
})