// Answers that come back after the page or the account moved on are dropped.
import { MSG } from './labels'

export class StaleAnswerError extends Error {
  constructor() {
    super(MSG.staleAnswer)
    this.name = 'StaleAnswerError'
  }
}

export interface StaleToken {
  scope: string
  family: string
  seq: number
}

/** Hands out tokens; an answer whose token is no longer current is dropped. Each family of
 * requests (the list, one detail, …) keeps its own counter, so a newer load supersedes an
 * older one of the same family. */
export function createStaleness(currentScope: () => string) {
  const counters = new Map<string, number>()
  return {
    capture(family = ''): StaleToken {
      const seq = (counters.get(family) ?? 0) + 1
      counters.set(family, seq)
      return { scope: currentScope(), family, seq }
    },
    isCurrent(token: StaleToken): boolean {
      return token.scope === currentScope() && counters.get(token.family) === token.seq
    },
    assert(token: StaleToken): void {
      if (!this.isCurrent(token)) throw new StaleAnswerError()
    },
  }
}

export type Staleness = ReturnType<typeof createStaleness>

export function isStale(error: unknown): boolean {
  return error instanceof StaleAnswerError
}
