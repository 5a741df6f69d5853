import { MESSAGES } from './constants'

export type FetchFn = (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>

/** A `/desktop/*` call over the page's own fetch, unwrapped from the host envelope. */
export async function callDesktop<T = unknown>(fetchFn: FetchFn, path: string, init: RequestInit = {}): Promise<T> {
  const headers = new Headers(init.headers)
  headers.set('X-Desktop-Request', '1')
  let response: Response
  try {
    response = await fetchFn(path, { ...init, headers })
  } catch (error) {
    if ((error as { name?: string })?.name === 'AbortError') throw error
    throw new Error(MESSAGES.callFailed)
  }
  let body: { code?: unknown; data?: unknown; message?: unknown } | null = null
  try {
    body = await response.json()
  } catch {
    body = null
  }
  if (!response.ok || !body || body.code !== 200) {
    const message = typeof body?.message === 'string' && body.message ? body.message : MESSAGES.callFailed
    throw new Error(message)
  }
  return body.data as T
}
