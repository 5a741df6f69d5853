import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createErrorBoundaryState } from './errorBoundary'

describe('error boundary counting', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function boundary() {
    const changes: boolean[] = []
    const state = createErrorBoundaryState((show) => changes.push(show))
    return { state, changes }
  }

  it('shows the fallback after three errors each within 5 s, and removes it after 3 s', () => {
    const { state, changes } = boundary()
    state.record()
    vi.advanceTimersByTime(4000)
    state.record()
    vi.advanceTimersByTime(4000)
    state.record()
    expect(changes).toEqual([true])
    vi.advanceTimersByTime(2999)
    expect(state.showing).toBe(true)
    vi.advanceTimersByTime(1)
    expect(changes).toEqual([true, false])
    expect(state.count).toBe(0)
  })

  it('does not show it for two errors', () => {
    const { state, changes } = boundary()
    state.record()
    state.record()
    expect(changes).toEqual([])
  })

  it('does not show it for three errors more than 5 s apart', () => {
    const { state, changes } = boundary()
    state.record()
    vi.advanceTimersByTime(5001)
    state.record()
    vi.advanceTimersByTime(5001)
    state.record()
    expect(changes).toEqual([])
    expect(state.count).toBe(1)
  })

  it('restarts the 3 s timer on a further error while showing', () => {
    const { state, changes } = boundary()
    state.record()
    state.record()
    state.record()
    vi.advanceTimersByTime(2000)
    state.record()
    vi.advanceTimersByTime(2000)
    expect(state.showing).toBe(true)
    vi.advanceTimersByTime(1000)
    expect(changes).toEqual([true, false])
  })
})
