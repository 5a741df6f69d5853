import type { AxiosResponse, ResponseType } from 'axios'

export type HttpMethod = 'get' | 'post' | 'put' | 'delete' | 'patch'

/** One request as the console describes it; the client adds its own bookkeeping fields. */
export interface HttpRequestOptions {
  url: string
  method?: HttpMethod | Uppercase<HttpMethod>
  params?: Record<string, unknown>
  data?: unknown
  headers?: Record<string, string | undefined>
  responseType?: ResponseType
  timeout?: number
  signal?: AbortSignal
  showErrorMessage?: boolean
  showSuccessMessage?: boolean
  retry?: boolean
  maxRetries?: number
  retryDelay?: number
  _sessionVersion?: number
  _authRetried?: boolean
  /** Token the request was last sent with (bookkeeping for the refresh rule). */
  _sentToken?: string
}

export type HttpResponse = AxiosResponse
