import { http } from '@/http'
import { MSG } from './labels'

// The hub's one road to knowledge-service: public reads straight through fetch (they work
// without a login), everything else through the console HTTP client and only with a login.

export const SERVICE = 'knowledge-service'
export const PUBLIC_PREFIX = '/public/'
export const UPLOAD_TIMEOUT_MS = 600000
export const REQUEST_TIMEOUT_MS = 20000

export type Method = 'GET' | 'POST' | 'PUT' | 'DELETE'

export interface KnowledgeCall {
  method?: Method
  params?: Record<string, unknown>
  body?: unknown
  signal?: AbortSignal
}

export interface HttpLike {
  request<T = unknown>(options: {
    url: string
    method: 'get' | 'post' | 'put' | 'delete'
    params?: Record<string, unknown>
    data?: unknown
    timeout: number
    retry: false
    showErrorMessage: false
    signal?: AbortSignal
  }): Promise<T>
}

export interface AdapterDeps {
  fetch: (input: string, init: RequestInit) => Promise<Response>
  http: HttpLike
  loggedIn: () => boolean
}

export class KnowledgeError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'KnowledgeError'
  }
}

function isForm(body: unknown): boolean {
  return typeof FormData !== 'undefined' && body instanceof FormData
}

export function queryString(params: Record<string, unknown> | undefined): string {
  if (!params) return ''
  const q = new URLSearchParams()
  for (const [k, v] of Object.entries(params)) {
    if (v === undefined || v === null || v === '') continue
    q.append(k, String(v))
  }
  const text = q.toString()
  return text ? '?' + text : ''
}

function timeoutFor(body: unknown): number {
  return isForm(body) ? UPLOAD_TIMEOUT_MS : REQUEST_TIMEOUT_MS
}

function envelopeMessage(body: unknown): string {
  const m = (body as { message?: unknown } | null)?.message
  return typeof m === 'string' && m.trim() ? m : MSG.requestFailed
}

export function publicFileUrl(fileId: string, download = false): string {
  return '/api/' + SERVICE + '/public/files/' + encodeURIComponent(fileId) + (download ? '?download=1' : '')
}

export function createKnowledgeRequest(deps: AdapterDeps) {
  async function viaFetch<T>(path: string, call: KnowledgeCall): Promise<T> {
    const body = call.body
    const headers: Record<string, string> = {}
    let payload: BodyInit | undefined
    if (body !== undefined) {
      if (isForm(body)) payload = body as FormData
      else {
        headers['Content-Type'] = 'application/json'
        payload = JSON.stringify(body)
      }
    }
    const timer = new AbortController()
    const onAbort = () => timer.abort()
    call.signal?.addEventListener('abort', onAbort, { once: true })
    if (call.signal?.aborted) timer.abort()
    const handle = setTimeout(() => timer.abort(), timeoutFor(body))
    try {
      let response: Response
      try {
        response = await deps.fetch('/api/' + SERVICE + path + queryString(call.params), {
          method: call.method ?? 'GET',
          headers,
          body: payload,
          signal: timer.signal,
          credentials: 'same-origin',
        })
      } catch {
        throw new KnowledgeError(MSG.serviceUnavailable)
      }
      let answer: unknown
      try {
        answer = await response.json()
      } catch {
        throw new KnowledgeError(MSG.serviceUnavailable)
      }
      const code = (answer as { code?: unknown } | null)?.code
      if (!response.ok || code !== 200) throw new KnowledgeError(envelopeMessage(answer))
      return (answer as { data: T }).data
    } finally {
      clearTimeout(handle)
      call.signal?.removeEventListener('abort', onAbort)
    }
  }

  async function viaClient<T>(path: string, call: KnowledgeCall): Promise<T> {
    if (!deps.loggedIn()) throw new KnowledgeError(MSG.loginRequired)
    const answer = await deps.http.request<unknown>({
      url: SERVICE + path,
      method: (call.method ?? 'GET').toLowerCase() as 'get' | 'post' | 'put' | 'delete',
      params: call.params,
      data: call.body,
      timeout: timeoutFor(call.body),
      retry: false,
      showErrorMessage: false,
      signal: call.signal,
    })
    const data = (answer as { data?: unknown } | null)?.data
    return (answer && typeof answer === 'object' && 'data' in answer ? data : answer) as T
  }

  return function knowledgeRequest<T = unknown>(path: string, call: KnowledgeCall = {}): Promise<T> {
    return path.startsWith(PUBLIC_PREFIX) ? viaFetch<T>(path, call) : viaClient<T>(path, call)
  }
}

export type KnowledgeRequest = ReturnType<typeof createKnowledgeRequest>

/** The hub's road over the page's fetch at call time (the desktop runtime's patch adds the
 * server stamp) and the console's HTTP client. */
export function hubRequest(loggedIn: () => boolean): KnowledgeRequest {
  return createKnowledgeRequest({ fetch: (input, init) => window.fetch(input, init), http, loggedIn })
}

/** One console-client call, as the preview preparation sends it. */
export const consolePost: HttpLike['request'] = (options) => http.request(options)
