// The registration and organisation-guide calls of auth-service.
import { http } from '@/http'
import type { Envelope } from '@/http/envelope'
import type { Invitation } from './registration'

const quiet = { showErrorMessage: false } as const

export const authApi = {
  validateInvitation: (code: string) =>
    http.get<Envelope<Invitation>>({ url: 'auth-service/invitations/' + encodeURIComponent(code) + '/validate', ...quiet }),
  /** Registration: plain, by invitation or with a new organisation; the page chooses the address and body. */
  register: (request: { url: string; data: unknown }) => http.post<Envelope>({ ...request, ...quiet }),

  myJoinApplications: () => http.get<Envelope<unknown>>({ url: 'auth-service/org-join/my-applications', ...quiet }),
  onboarding: () => http.get<Envelope<{ pending?: unknown }>>({ url: 'auth-service/profile/onboarding', ...quiet, retry: false }),
  dismissOnboarding: () => http.post<Envelope>({ url: 'auth-service/profile/onboarding/dismiss', ...quiet, retry: false }),
  createOrganisation: (params: Record<string, unknown>) => http.post<Envelope>({ url: 'auth-service/my-org/create', params }),
  searchOrganisations: (keyword: string) => http.get<Envelope<unknown>>({ url: 'auth-service/org-join/search', params: { keyword }, ...quiet }),
  applyToJoin: (params: Record<string, string>) => http.post<Envelope>({ url: 'auth-service/org-join/apply', params }),
}
