import { http } from '@/http'

/** The user's current check-in state; failures are the caller's to judge, never shown. */
export async function readCheckInStatus(): Promise<unknown> {
  const answer = await http.get<{ data?: unknown }>({ url: 'task-service/check-ins/current-status', showErrorMessage: false })
  return answer?.data
}
