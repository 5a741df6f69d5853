import { MESSAGES } from './constants'

export interface PrintOwner {
  prepare(): Promise<void> | void
  isAlive(): boolean
  activate(): void
  deactivate(): void
}

type JobState = 'preparing' | 'queued' | 'printing'

interface Job {
  id: string
  owner: PrintOwner | undefined
  state: JobState
  timer: ReturnType<typeof setTimeout> | undefined
  resolve: () => void
  reject: (error: unknown) => void
}

export interface PrintDispatcher {
  request(owner?: PrintOwner): Promise<void>
  dispatch(id: unknown): void
  cancel(owner?: PrintOwner): void
  readonly currentId: string | undefined
  readonly currentState: JobState | undefined
}

/**
 * One print job at a time: prepare, ask the host, and print natively only
 * when the host's callback names the queued job.
 */
export function createPrintDispatcher(
  send: (id: string) => Promise<unknown>,
  nativePrint: () => void,
  timeoutMs = 15000,
  makeId: () => string = () => crypto.randomUUID(),
): PrintDispatcher {
  let job: Job | null = null

  function finish(target: Job, error?: unknown): void {
    if (job !== target) return
    clearTimeout(target.timer)
    job = null
    try {
      target.owner?.deactivate()
    } finally {
      if (error === undefined) target.resolve()
      else target.reject(error)
    }
  }

  return {
    request(owner) {
      if (job) return Promise.reject(new Error(MESSAGES.printBusy))
      let resolve!: () => void
      let reject!: (error: unknown) => void
      const done = new Promise<void>((res, rej) => {
        resolve = res
        reject = rej
      })
      const current: Job = { id: makeId(), owner, state: 'preparing', timer: undefined, resolve, reject }
      job = current
      current.timer = setTimeout(() => finish(current, new Error(MESSAGES.printTimeout)), timeoutMs)
      void (async () => {
        try {
          await owner?.prepare()
        } catch (error) {
          finish(current, error)
          return
        }
        if (job !== current) return
        if (owner && !owner.isAlive()) {
          finish(current)
          return
        }
        current.state = 'queued'
        try {
          await send(current.id)
        } catch (error) {
          finish(current, error)
        }
      })()
      return done
    },
    dispatch(id) {
      const current = job
      if (!current || current.id !== id || current.state !== 'queued') return
      if (current.owner && !current.owner.isAlive()) {
        finish(current)
        return
      }
      current.state = 'printing'
      clearTimeout(current.timer)
      try {
        current.owner?.activate()
        nativePrint()
        finish(current)
      } catch (error) {
        finish(current, error)
      }
    },
    cancel(owner) {
      const current = job
      if (!current || current.state === 'printing') return
      if (owner !== undefined && current.owner !== owner) return
      finish(current)
    },
    get currentId() {
      return job?.id
    },
    get currentState() {
      return job?.state
    },
  }
}
