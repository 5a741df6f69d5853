// The header's unread counter: fetched at start and on every tick, but only while
// the user is logged in and the page is visible. A hidden page sends nothing; the
// first tick after it becomes visible again fetches the count.

export const UNREAD_INTERVAL_MS = 30000

export interface PollerDeps {
  fetch(): Promise<unknown> | void
  loggedIn(): boolean
  visible(): boolean
  setInterval?: (fn: () => void, ms: number) => unknown
  clearInterval?: (handle: unknown) => void
  interval?: number
}

export interface Poller {
  start(): void
  stop(): void
  running(): boolean
  /** Fetches now when allowed (used after an identity change). */
  poke(): void
}

export function createPoller(deps: PollerDeps): Poller {
  const set = deps.setInterval ?? ((fn: () => void, ms: number) => globalThis.setInterval(fn, ms))
  const clear = deps.clearInterval ?? ((h: unknown) => globalThis.clearInterval(h as ReturnType<typeof setInterval>))
  let handle: unknown = null
  const poke = () => {
    if (!deps.loggedIn() || !deps.visible()) return
    try {
      const result = deps.fetch()
      if (result && typeof (result as Promise<unknown>).catch === 'function') (result as Promise<unknown>).catch(() => undefined)
    } catch {
      /* a failed count leaves the previous one */
    }
  }
  return {
    start() {
      if (handle !== null) return
      poke()
      handle = set(poke, deps.interval ?? UNREAD_INTERVAL_MS)
    },
    stop() {
      if (handle === null) return
      clear(handle)
      handle = null
    },
    running: () => handle !== null,
    poke,
  }
}
