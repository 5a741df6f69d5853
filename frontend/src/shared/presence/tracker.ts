import { computed, ref, type ComputedRef, type Ref } from 'vue'
import { checkInStatusOf, mayWrite, PRESENCE_REFRESH_MS, presenceOf, type Presence, type PresenceReading } from './presence'

export interface PresenceSource {
  /** reads the check-in state from the server */
  read(): Promise<unknown>
  /** the current login token (reactive where the caller's store is) */
  token(): string
  now(): number
}

export interface PresenceTracker {
  readonly presence: ComputedRef<Presence>
  readonly reading: Ref<PresenceReading | null>
  /** a first read has ended (with or without an answer): a notice may be shown */
  readonly settled: Ref<boolean>
  /** starts tracking for one user of the state; the returned function ends it */
  acquire(): () => void
  refresh(): Promise<void>
  mayWrite(target: string | readonly (string | null | undefined)[] | null | undefined): boolean
}

/**
 * One shared reading of the check-in state. While anything uses it, it is read again every
 * 30 s, when the window regains focus and when storage changes (a login in another window);
 * a clock tick lets a reading go stale on time.
 */
export function createPresenceTracker(source: PresenceSource, win: Pick<Window, 'addEventListener' | 'removeEventListener' | 'setInterval' | 'clearInterval'> = window): PresenceTracker {
  const reading = ref<PresenceReading | null>(null)
  const settled = ref(false)
  const now = ref(source.now())
  const presence = computed(() => presenceOf(reading.value, now.value, source.token()))
  let users = 0
  let requestNo = 0
  let poll = 0
  let tick = 0

  async function refresh(): Promise<void> {
    const no = ++requestNo
    const token = source.token()
    if (!token) {
      reading.value = null
      settled.value = true
      return
    }
    try {
      const data = await source.read()
      // a later read, or a read under another login, wins
      if (no !== requestNo || token !== source.token()) return
      reading.value = { status: checkInStatusOf(data), readAt: source.now(), token }
      now.value = source.now()
    } catch {
      // a failed read leaves the last one to go stale by itself
    } finally {
      if (no === requestNo) settled.value = true
    }
  }
  const onWake = () => void refresh()

  function acquire(): () => void {
    users += 1
    if (users === 1) {
      void refresh()
      poll = win.setInterval(onWake, PRESENCE_REFRESH_MS)
      tick = win.setInterval(() => (now.value = source.now()), 1000)
      win.addEventListener('focus', onWake)
      win.addEventListener('storage', onWake)
    }
    let released = false
    return () => {
      if (released) return
      released = true
      users -= 1
      if (users === 0) {
        win.clearInterval(poll)
        win.clearInterval(tick)
        win.removeEventListener('focus', onWake)
        win.removeEventListener('storage', onWake)
        requestNo += 1
      }
    }
  }

  return { presence, reading, settled, acquire, refresh, mayWrite: (target) => mayWrite(presence.value, target) }
}
