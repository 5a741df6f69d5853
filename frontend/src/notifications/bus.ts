// Finished notification actions are announced so that every other view of the same
// user reloads; batches are held to one at a time per user identity.

type Listener = (identity: string, origin: string) => void

const listeners = new Set<Listener>()
const runningBatches = new Set<string>()

export function announceActionDone(identity: string, origin: string): void {
  for (const listener of [...listeners]) {
    try {
      listener(identity, origin)
    } catch (error) {
      console.warn('[通知] 刷新回调失败:', error)
    }
  }
}

/** Listens until the returned function is called. */
export function onActionDone(listener: Listener): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

/** Takes the batch slot of an identity; false when a batch of it is running. */
export function takeBatch(identity: string): boolean {
  if (runningBatches.has(identity)) return false
  runningBatches.add(identity)
  return true
}

export function releaseBatch(identity: string): void {
  runningBatches.delete(identity)
}

/**
 * Runs one load of a kind at a time: a request made while one runs is folded into
 * a single follow-up run once it ends.
 */
export function singleFlight(run: () => Promise<void>) {
  let current: Promise<void> | null = null
  let again = false
  const start = (): Promise<void> => {
    current = run().finally(() => {
      current = null
      if (again) {
        again = false
        void start()
      }
    })
    return current
  }
  return {
    request(): Promise<void> {
      if (current) {
        again = true
        return current
      }
      return start()
    },
    running: () => current !== null,
  }
}
