export const ERROR_WINDOW_MS = 5000
export const ERROR_THRESHOLD = 3
export const FALLBACK_MS = 3000

export interface ErrorBoundaryTimers {
  now(): number
  setTimeout(fn: () => void, ms: number): unknown
  clearTimeout(handle: unknown): void
}

const defaultTimers: ErrorBoundaryTimers = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

/**
 * Counts render errors: three or more, each within 5 s of the one before,
 * switch to the fallback, which removes itself after 3 s.
 */
export function createErrorBoundaryState(onFallback: (show: boolean) => void, timers: ErrorBoundaryTimers = defaultTimers) {
  let count = 0
  let lastAt: number | null = null
  let timer: unknown = null
  let showing = false

  const set = (value: boolean) => {
    if (showing !== value) {
      showing = value
      onFallback(value)
    }
  }

  return {
    record(): void {
      const now = timers.now()
      if (lastAt === null || now - lastAt > ERROR_WINDOW_MS) count = 0
      lastAt = now
      count += 1
      if (count >= ERROR_THRESHOLD) {
        set(true)
        if (timer !== null) timers.clearTimeout(timer)
        timer = timers.setTimeout(() => {
          timer = null
          count = 0
          set(false)
        }, FALLBACK_MS)
      }
    },
    get showing(): boolean {
      return showing
    },
    get count(): number {
      return count
    },
    dispose(): void {
      if (timer !== null) timers.clearTimeout(timer)
      timer = null
    },
  }
}
