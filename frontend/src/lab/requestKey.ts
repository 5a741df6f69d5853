// A request key kept while the same content is sent again: a retry after an unclear failure
// is then the same request to the server, never a second one.

export interface KeyedContent {
  /** the key for this content: the kept one when the content did not change */
  keyFor(content: unknown): string
  /** the outcome is known (success or refusal): the next send gets a new key */
  settle(): void
}

export function keepKeyForContent(newKey: () => string = () => globalThis.crypto.randomUUID()): KeyedContent {
  let kept: { text: string; key: string } | null = null
  return {
    keyFor(content: unknown): string {
      const text = JSON.stringify(content)
      if (!kept || kept.text !== text) kept = { text, key: newKey() }
      return kept.key
    },
    settle() {
      kept = null
    },
  }
}

/** Whether a failed write was surely not saved (the server answered a refusal). */
export function refusedWrite(failure: unknown): boolean {
  const f = (failure ?? {}) as { code?: unknown; status?: unknown; kind?: unknown }
  if (f.kind === 'network' || f.kind === 'timeout' || f.kind === 'cancelled') return false
  if (typeof f.status === 'number' && f.status >= 500) return false
  const code = typeof f.code === 'number' ? f.code : NaN
  return (code >= 400 && code < 500 && code !== 408 && code !== 499) || (code >= 700 && code < 900)
}
