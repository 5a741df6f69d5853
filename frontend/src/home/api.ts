// The home console's reads: one card's source, the MN names of the alert card and one approval.
import { http } from '@/http'
import type { Envelope } from '@/http/envelope'

/** Cards are read without retry and without the client's message; the card shows its own failure. */
const cardCall = { showErrorMessage: false, retry: false } as const

export interface ApprovalRecord {
  businessTitle?: unknown
  stationName?: unknown
  stationCode?: unknown
  submitterName?: unknown
  submitTime?: unknown
  [key: string]: unknown
}

export const homeApi = {
  card: (request: { url: string; params?: Record<string, unknown> }) => http.get({ url: request.url, params: request.params, ...cardCall }),
  connectionTests: () => http.get({ url: 'hj212-service/connection-tests', ...cardCall }),
  approval: (id: string) => http.get<Envelope<ApprovalRecord>>({ url: 'approval-service/approvals/' + encodeURIComponent(id), showErrorMessage: false }),
}
