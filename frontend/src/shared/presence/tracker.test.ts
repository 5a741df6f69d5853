import { describe, expect, it, vi, afterEach } from 'vitest'
import { mount } from '@vue/test-utils'
import { defineComponent, ref } from 'vue'
import { createPresenceTracker } from './tracker'
import { createLedgerWriteDirective } from './directive'
import { parseBeijingTime } from '@/shared/beijingTime'
import { READ_ONLY_NOTICE } from './presence'

const T0 = parseBeijingTime('2026-12-15 12:00:00')!

function setup(answer: () => unknown = () => ({ checkedIn: true, checkInTime: '2026-12-15 11:00:00', stationCode: 'ST-1' })) {
  let now = T0
  const token = ref('tok-a')
  const read = vi.fn(async () => answer())
  const tracker = createPresenceTracker({ read, token: () => token.value, now: () => now })
  return { tracker, read, token, advance: (ms: number) => { now += ms; vi.advanceTimersByTime(ms) }, setNow: (v: number) => (now = v) }
}

afterEach(() => vi.useRealTimers())

describe('the presence tracker', () => {
  it('reads on first use, every 30 s, on focus and on storage change; stops when released', async () => {
    vi.useFakeTimers()
    const { tracker, read, advance } = setup()
    const release = tracker.acquire()
    await vi.waitFor(() => expect(tracker.presence.value.present).toBe(true))
    expect(read).toHaveBeenCalledTimes(1)
    advance(30_000)
    expect(read).toHaveBeenCalledTimes(2)
    window.dispatchEvent(new Event('focus'))
    window.dispatchEvent(new StorageEvent('storage'))
    expect(read).toHaveBeenCalledTimes(4)
    release()
    advance(60_000)
    window.dispatchEvent(new Event('focus'))
    expect(read).toHaveBeenCalledTimes(4)
  })

  it('goes stale when reads stop succeeding, and drops the reading of another login token', async () => {
    vi.useFakeTimers()
    let fail = false
    const { tracker, token, advance } = setup(() => {
      if (fail) throw new Error('offline')
      return { checkedIn: true, checkInTime: '2026-12-15 11:00:00', stationCode: 'ST-1' }
    })
    const release = tracker.acquire()
    await vi.waitFor(() => expect(tracker.presence.value.present).toBe(true))
    fail = true
    advance(30_000)
    await Promise.resolve()
    expect(tracker.presence.value.present).toBe(true)
    advance(16_000)
    expect(tracker.presence.value.present).toBe(false)
    fail = false
    await tracker.refresh()
    expect(tracker.presence.value.present).toBe(true)
    token.value = 'tok-b'
    expect(tracker.presence.value.present).toBe(false)
    release()
  })
})

describe('v-ledger-write', () => {
  it('disables its element with the read-only notice unless present at the bound station', async () => {
    const { tracker } = setup()
    const station = ref('ST-2')
    const clicked = vi.fn()
    const wrapper = mount(defineComponent({
      directives: { ledgerWrite: createLedgerWriteDirective(() => tracker) },
      setup: () => ({ station, clicked }),
      template: '<button v-ledger-write="station" @click="clicked">save</button>',
    }))
    await vi.waitFor(() => expect(tracker.presence.value.present).toBe(true))
    const button = wrapper.get('button').element as HTMLButtonElement
    expect(button.disabled).toBe(true)
    expect(button.title).toBe(READ_ONLY_NOTICE)
    station.value = 'ST-1'
    await wrapper.vm.$nextTick()
    expect(button.disabled).toBe(false)
    button.click()
    expect(clicked).toHaveBeenCalledTimes(1)
    wrapper.unmount()
  })
})
