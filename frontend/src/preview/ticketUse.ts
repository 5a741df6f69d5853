// One use of a ready ticket: the callback gets the ticket header and a check that throws a
// cancellation once the binding, the session or the caller moved on; a revocation aborts it.
import { previewCancelled } from './errors'
import { ticketHeaderText } from './document'
import type { PreviewTicket, TicketUse } from './types'

export async function useTicket<T>(
  ticket: PreviewTicket,
  signal: AbortSignal | undefined,
  callback: (use: TicketUse) => Promise<T> | T,
  binding: { stillCurrent: () => boolean; running: Set<AbortController> },
): Promise<T> {
  const linked = new AbortController()
  const follow = () => linked.abort(previewCancelled())
  if (signal?.aborted) follow()
  else signal?.addEventListener('abort', follow, { once: true })
  binding.running.add(linked)
  const assertCurrent = () => {
    if (linked.signal.aborted || !binding.stillCurrent()) throw previewCancelled()
  }
  try {
    assertCurrent()
    const headerText = ticketHeaderText(ticket)
    let result: T
    try {
      result = await callback({
        signal: linked.signal,
        headers: { 'X-Desktop-Preview-Ticket': headerText },
        assertCurrent,
      })
    } catch (error) {
      assertCurrent()
      throw error
    }
    assertCurrent()
    return result
  } finally {
    binding.running.delete(linked)
    signal?.removeEventListener('abort', follow)
  }
}
