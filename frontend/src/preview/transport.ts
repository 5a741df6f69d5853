import { PREVIEW_NATIVE_UNCONFIRMED, PreviewError } from './errors'
import type { PreviewTransport } from './types'

type FetchLike = (input: string, init: RequestInit) => Promise<Response>

/** Host calls for claiming, binding and withdrawing; every doubt is a failure. */
export function createNativePreviewTransport(fetchFn: FetchLike): PreviewTransport {
  async function post(action: string, body: unknown, signal: AbortSignal | undefined): Promise<unknown> {
    try {
      const response = await fetchFn('/desktop/preview/' + action, {
        method: 'POST',
        headers: { 'X-Desktop-Request': '1', 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
        signal,
      })
      if (response.status !== 200) throw new Error('status')
      const envelope = (await response.json()) as { code?: unknown; data?: unknown } | null
      if (!envelope || envelope.code !== 200) throw new Error('envelope')
      return envelope.data
    } catch {
      throw new PreviewError(PREVIEW_NATIVE_UNCONFIRMED)
    }
  }
  const transport: PreviewTransport = {
    claim: (document, options) => post('claim', { document }, options?.signal),
    bind: (ticket, binding, options) => post('bind', { ticket, binding }, options?.signal),
    invalidate: (ticket, options) => post('invalidate', { ticket }, options?.signal),
  }
  return Object.freeze(transport)
}
