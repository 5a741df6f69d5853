import { previewCancelled } from './errors'
import type { PreviewAuthorization, TicketUse } from './types'

/** Outside the desktop host previews need no ticket: calls go through unchanged. */
export function createPassThroughPreviewAuthorization(): PreviewAuthorization {
  return Object.freeze({
    start: () => Promise.resolve(),
    notify: () => {},
    beforeMutation: () => {},
    capture: () => null,
    invalidateCaptured: () => Promise.resolve(false),
    suspend: () => Promise.resolve(undefined),
    whenReady: () => Promise.resolve(null),
    async withTicket<T>(signal: AbortSignal | undefined, callback: (use: TicketUse) => Promise<T> | T): Promise<T> {
      const assertCurrent = () => {
        if (signal?.aborted) throw previewCancelled()
      }
      return callback({ signal, headers: {}, assertCurrent })
    },
    status: () => ({ state: 'web-pass-through' as const }),
  })
}
