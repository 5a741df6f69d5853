import { describe, expect, it, vi } from 'vitest'
import { createPoller } from './poller'

describe('unread counter polling', () => {
  function setup(visible: { value: boolean }) {
    let tick: () => void = () => undefined
    const fetch = vi.fn()
    const poller = createPoller({
      fetch,
      loggedIn: () => true,
      visible: () => visible.value,
      setInterval: (fn) => ((tick = fn), 1),
      clearInterval: () => undefined,
    })
    return { poller, fetch, tick: () => tick() }
  }

  it('sends nothing while hidden and fetches on the first tick after becoming visible', () => {
    const visible = { value: false }
    const t = setup(visible)
    t.poller.start()
    t.tick()
    expect(t.fetch).not.toHaveBeenCalled()
    visible.value = true
    expect(t.fetch).not.toHaveBeenCalled()
    t.tick()
    expect(t.fetch).toHaveBeenCalledTimes(1)
  })

  it('fetches at start when visible and never when logged out', () => {
    const t = setup({ value: true })
    t.poller.start()
    expect(t.fetch).toHaveBeenCalledTimes(1)
    const fetch = vi.fn()
    const out = createPoller({ fetch, loggedIn: () => false, visible: () => true, setInterval: () => 1, clearInterval: () => undefined })
    out.start()
    out.poke()
    expect(fetch).not.toHaveBeenCalled()
  })
})
