export interface LoginAttempt {
  readonly version: number
  isCurrent(): boolean
  /** After installing the tokens the attempt follows the new session version. */
  adoptVersion(version: number): void
  finish(): void
}

export interface LoginAttemptDeps {
  /** Route and desktop server; throws when the context cannot be formed (connection paused). */
  context(): string
  sessionVersion(): number
}

/** One login attempt at a time, bound to the page's context and the session version. */
export function createLoginAttemptGuard(deps: LoginAttemptDeps) {
  let mounted = false
  let generation = 0
  let running: LoginAttempt | null = null

  function safeContext(): string | undefined {
    try {
      return deps.context()
    } catch {
      return undefined
    }
  }

  return {
    setMounted(value: boolean) {
      mounted = value
      generation += 1
    },
    contextChanged() {
      generation += 1
    },
    get running(): boolean {
      return running !== null
    },
    begin(): LoginAttempt | undefined {
      if (running || !mounted) return undefined
      const context = safeContext()
      if (context === undefined) return undefined
      const noted = generation
      let version = deps.sessionVersion()
      const attempt: LoginAttempt = {
        get version() {
          return version
        },
        isCurrent() {
          return (
            mounted &&
            running === attempt &&
            generation === noted &&
            safeContext() === context &&
            deps.sessionVersion() === version
          )
        },
        adoptVersion(next: number) {
          version = next
        },
        finish() {
          if (running === attempt) running = null
        },
      }
      running = attempt
      return attempt
    },
  }
}
