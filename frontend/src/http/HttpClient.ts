import type { AxiosInstance, AxiosRequestConfig, AxiosResponse, AxiosStatic } from 'axios'
import { CLIENT_REALM } from '@/shell/identity'
import { getPlatformCodeFromToken } from '@/session/jwt'
import { HttpError } from './HttpError'
import {
  cancelledError,
  isAuthFailure,
  isErrorEnvelope,
  isPlainObject,
  normalizeFailure,
  sessionExpiredError,
} from './normalize'
import { normalizeAnswer, PageFormatError, isEnvelope } from './page'
import { encodeQuery } from './query'
import type { HttpMethod, HttpRequestOptions } from './types'
import { envelopeCode } from './normalize'

export const DEFAULT_CONTENT_TYPE = 'application/json;charset=UTF-8'
export const DEFAULT_ACCEPT = 'application/json;charset=UTF-8, */*;q=0.1'
export const LOGIN_URL_PATTERN = /(?:^|\/)auth-service\/(?:login|saas-login|register|saas-refresh)\/?(?:[?#]|$)/
const RETRYABLE = new Set([408, 502, 503, 504])

/** What the client needs to know about (and do to) the session. */
export interface SessionBridge {
  sessionVersion(): number
  accessToken(): string
  storeRefreshToken(): string
  storedRefreshToken(): string
  /** Undefined when the token belongs to this client, else the reason. */
  realmCheck(token: string): string | undefined
  /** Installs a refreshed token pair and profile without a new session version. */
  adoptRefreshedSession(data: Record<string, unknown>): void
  clearLocalSession(): void
  removeStoredSession(): void
  redirectToExpiredLogin(): void | Promise<void>
  /** True while the current session is being logged out: its failures are dropped silently. */
  sessionEnding?(): boolean
}

export interface Notifier {
  error(message: string): void
  success(message: string): void
}

export type RefreshPost = (
  url: string,
  body: Record<string, unknown>,
  config: AxiosRequestConfig,
) => Promise<AxiosResponse>

export interface HttpClientOptions {
  baseURL?: string
  timeout?: number
  session: SessionBridge
  notify: Notifier
  /** Replaces the network adapter (tests). */
  adapter?: AxiosRequestConfig['adapter']
  /** Sends the token refresh; defaults to the shared default axios instance. */
  refreshPost?: RefreshPost
  /** Loads axios, which comes with the first request rather than with the console's first page. */
  loadAxios?: () => Promise<AxiosStatic>
  sleep?: (ms: number) => Promise<void>
  setTimer?: (fn: () => void, ms: number) => void
  now?: () => number
  random?: () => number
}

function findHeader(headers: Record<string, string>, name: string): string | undefined {
  const lower = name.toLowerCase()
  return Object.keys(headers).find((k) => k.toLowerCase() === lower)
}

function deleteHeader(headers: Record<string, string>, name: string): void {
  const lower = name.toLowerCase()
  for (const key of Object.keys(headers)) if (key.toLowerCase() === lower) delete headers[key]
}

function setHeader(headers: Record<string, string>, name: string, value: string): void {
  deleteHeader(headers, name)
  headers[name] = value
}

export function isFormBody(body: unknown): boolean {
  if (typeof body !== 'object' || body === null) return false
  const candidate = body as { append?: unknown; getAll?: unknown }
  return (
    typeof candidate.append === 'function' &&
    typeof candidate.getAll === 'function' &&
    Object.prototype.toString.call(body) === '[object FormData]'
  )
}

function isBlob(value: unknown): value is Blob {
  return typeof Blob !== 'undefined' && value instanceof Blob
}

async function blobText(blob: Blob): Promise<string> {
  if (typeof blob.text === 'function') return blob.text()
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error)
    reader.readAsText(blob)
  })
}

function tryParse(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

function expectsJson(options: HttpRequestOptions): boolean {
  return options.responseType === undefined || options.responseType === 'json'
}

function isBinaryRequest(options: HttpRequestOptions): boolean {
  return options.responseType === 'blob' || options.responseType === 'arraybuffer'
}

function contentTypeOf(response: AxiosResponse | undefined): string {
  const headers = response?.headers as Record<string, unknown> | undefined
  if (!headers) return ''
  const value =
    typeof (headers as { get?: unknown }).get === 'function'
      ? (headers as unknown as { get(n: string): unknown }).get('content-type')
      : headers['content-type'] ?? headers['Content-Type']
  return typeof value === 'string' ? value : ''
}

export class HttpClient {
  readonly baseURL: string
  readonly timeout: number
  private transport: AxiosInstance | null = null
  private transportLoad: Promise<AxiosInstance> | null = null
  private readonly adapter: AxiosRequestConfig['adapter']
  private readonly loadAxios: () => Promise<AxiosStatic>
  private readonly session: SessionBridge
  private readonly notify: Notifier
  private readonly refreshPost: RefreshPost
  private readonly sleep: (ms: number) => Promise<void>
  private readonly setTimer: (fn: () => void, ms: number) => void
  private readonly now: () => number
  private readonly random: () => number
  private refreshPromise: Promise<void> | null = null
  private refreshSessionVersion: number | null = null

  constructor(options: HttpClientOptions) {
    this.baseURL = options.baseURL || '/api'
    this.timeout = options.timeout ?? 15000
    this.session = options.session
    this.notify = options.notify
    this.sleep = options.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms)))
    this.setTimer = options.setTimer ?? ((fn, ms) => void setTimeout(fn, ms))
    this.now = options.now ?? Date.now
    this.random = options.random ?? Math.random
    this.adapter = options.adapter
    this.loadAxios = options.loadAxios ?? (() => import('axios').then((module) => module.default))
    this.refreshPost =
      options.refreshPost ?? ((url, body, config) => this.loadAxios().then((axios) => axios.post(url, body, config)))
  }

  /** The transport, created once axios has loaded; a failed load is tried again by the next request. */
  private loadTransport(): Promise<AxiosInstance> {
    this.transportLoad ??= this.loadAxios().then(
      (axios) =>
        (this.transport = axios.create({
          baseURL: this.baseURL,
          timeout: this.timeout,
          withCredentials: false,
          adapter: this.adapter,
        })),
      (error: unknown) => {
        this.transportLoad = null
        throw error
      },
    )
    return this.transportLoad
  }

  // ---- request preparation -------------------------------------------------

  requestId(): string {
    return 'req_' + this.now() + '_' + this.random().toString(36).substring(2, 11)
  }

  /** Builds the transport request; throws final (already handled) errors. */
  private prepare(options: HttpRequestOptions): AxiosRequestConfig {
    const version = this.session.sessionVersion()
    if (options._sessionVersion !== undefined && options._sessionVersion !== version) {
      throw cancelledError(options)
    }
    if (options._sessionVersion === undefined) options._sessionVersion = version

    const headers: Record<string, string> = {}
    for (const [k, v] of Object.entries(options.headers ?? {})) if (v !== undefined) headers[k] = v

    const login = LOGIN_URL_PATTERN.test(options.url)
    let token = ''
    if (login) {
      deleteHeader(headers, 'Authorization')
      deleteHeader(headers, 'X-Platform-Code')
    } else {
      token = this.session.accessToken()
    }
    setHeader(headers, 'X-App-Client', CLIENT_REALM)
    if (token && this.session.realmCheck(token)) {
      this.forceLogout()
      throw sessionExpiredError(options)
    }
    if (token) setHeader(headers, 'Authorization', 'Bearer ' + token)
    options._sentToken = token
    const platformCode = token ? getPlatformCodeFromToken(token) : undefined
    if (platformCode) setHeader(headers, 'X-Platform-Code', platformCode)
    else deleteHeader(headers, 'X-Platform-Code')
    setHeader(headers, 'X-Request-ID', this.requestId())
    setHeader(headers, 'Accept', DEFAULT_ACCEPT)
    if (isFormBody(options.data)) deleteHeader(headers, 'Content-Type')
    else if (!findHeader(headers, 'Content-Type')) headers['Content-Type'] = DEFAULT_CONTENT_TYPE

    // false keeps axios' per-method default out, so the browser writes the multipart boundary
    const sentHeaders: Record<string, string | false> = isFormBody(options.data)
      ? { ...headers, 'Content-Type': false }
      : headers
    return {
      url: options.url,
      method: (options.method ?? 'get').toLowerCase(),
      params: options.params,
      data: options.data,
      headers: sentHeaders,
      responseType: options.responseType,
      timeout: options.timeout ?? this.timeout,
      signal: options.signal,
      paramsSerializer: { serialize: (p) => encodeQuery(p as Record<string, unknown>) },
      transformResponse: [
        (data: unknown, responseHeaders?: unknown) => {
          if (typeof data !== 'string') return data
          const type = contentTypeOf({ headers: responseHeaders } as AxiosResponse)
          if (type.includes('application/json') || expectsJson(options)) {
            const parsed = tryParse(data)
            return parsed === undefined ? data : parsed
          }
          return data
        },
      ],
    }
  }

  // ---- one attempt -------------------------------------------------------------

  /** Response checks; resolves to the body, throws a raw failure for error envelopes. */
  private async readResponse(response: AxiosResponse, options: HttpRequestOptions): Promise<unknown> {
    if (options._sessionVersion !== this.session.sessionVersion()) throw cancelledError(options)
    let body: unknown = response.data
    if (typeof body === 'string' && expectsJson(options)) {
      const parsed = tryParse(body)
      if (parsed !== undefined) body = parsed
    }
    if (isBlob(body) && body.type.toLowerCase().includes('json')) {
      const parsed = tryParse(await blobText(body))
      if (isErrorEnvelope(parsed)) body = parsed
    }
    if (isErrorEnvelope(body)) {
      throw { response: { ...response, data: body }, isEnvelopeFailure: true }
    }
    return body
  }

  /** Sends once and handles failures (including the 401 refresh and re-send). */
  private async attempt(options: HttpRequestOptions): Promise<unknown> {
    const config = this.prepare(options)
    let body: unknown
    try {
      const transport = this.transport ?? (await this.loadTransport())
      const response = await transport.request(config)
      body = await this.readResponse(response, options)
    } catch (failure) {
      return this.handleFailure(failure, options)
    }
    if (isBinaryRequest(options)) return body
    let result: unknown
    try {
      result = normalizeAnswer(body, { params: options.params, url: options.url })
    } catch (failure) {
      if (!(failure instanceof PageFormatError)) throw failure
      const code = isEnvelope(body) ? envelopeCode(body).code : undefined
      const error = normalizeFailure({ message: failure.message, code }, options)
      this.report(error, options)
      throw error
    }
    if (options.showSuccessMessage === true && isPlainObject(result)) {
      const message = typeof result.message === 'string' ? result.message.trim() : ''
      if (message) this.notify.success(message)
    }
    return result
  }

  private async handleFailure(failure: unknown, options: HttpRequestOptions): Promise<never> {
    if (failure instanceof HttpError && (failure.kind === 'cancelled' || failure.errorCode === 'SESSION_EXPIRED')) {
      throw failure
    }
    const response = (failure as { response?: AxiosResponse } | null)?.response
    if (response && isBlob(response.data) && response.data.type.toLowerCase().includes('json')) {
      const parsed = tryParse(await blobText(response.data))
      if (parsed !== undefined) response.data = parsed
    }
    if (options._sessionVersion !== this.session.sessionVersion()) throw cancelledError(options)
    if (this.session.sessionEnding?.()) throw cancelledError(options)

    const error = normalizeFailure(failure, options)
    if (LOGIN_URL_PATTERN.test(options.url) && isAuthFailure(error)) {
      const body = response?.data
      const serverMessage =
        isPlainObject(body) && typeof body.message === 'string' && body.message.trim() ? body.message.trim() : ''
      error.errorCode = 'LOGIN_FAILED'
      error.kind = 'auth'
      error.message = serverMessage || '账号或密码不正确，请检查后重试'
      this.report(error, options)
      throw error
    }
    if (isAuthFailure(error)) {
      if (options._authRetried) {
        this.forceLogout()
        throw sessionExpiredError(options)
      }
      options._authRetried = true
      const current = this.session.accessToken()
      const tokenMovedOn = !!options._sentToken && !!current && options._sentToken !== current
      if (!tokenMovedOn) {
        try {
          await this.refreshToken()
        } catch (refreshFailure) {
          const refreshError = normalizeFailure(refreshFailure, options)
          if (!isAuthFailure(refreshError)) this.report(refreshError, options)
          throw refreshError
        }
      }
      return (await this.attempt(options)) as never
    }
    this.report(error, options)
    throw error
  }

  /** Shows a failure once, unless it was cancelled or the caller asked for silence. */
  report(error: HttpError, options?: HttpRequestOptions): void {
    if (error.kind === 'cancelled' || error.shown) return
    if (options?.showErrorMessage === false) return
    error.shown = true
    this.notify.error(error.message)
  }

  // ---- session -----------------------------------------------------------------

  forceLogout(): void {
    if (this.session.sessionEnding?.()) return
    this.session.clearLocalSession()
    this.session.removeStoredSession()
    this.setTimer(() => {
      if (!this.session.accessToken()) void this.session.redirectToExpiredLogin()
    }, 100)
  }

  /** One refresh for all requests of the current session that fail together. */
  refreshToken(): Promise<void> {
    const version = this.session.sessionVersion()
    if (this.refreshPromise && this.refreshSessionVersion === version) return this.refreshPromise
    const promise = this.runRefresh(version)
    this.refreshPromise = promise
    this.refreshSessionVersion = version
    const clear = () => {
      if (this.refreshPromise === promise) {
        this.refreshPromise = null
        this.refreshSessionVersion = null
      }
    }
    promise.then(clear, clear)
    return promise
  }

  private async runRefresh(version: number): Promise<void> {
    const sent = this.session.storeRefreshToken() || this.session.storedRefreshToken()
    if (!sent) {
      console.log('[HTTP] 401且无refresh token，清理登录状态')
      this.forceLogout()
      throw sessionExpiredError()
    }
    let foreignRealm: unknown
    try {
      const response = await this.refreshPost(
        this.baseURL + '/auth-service/saas-refresh',
        { refreshToken: sent, clientType: CLIENT_REALM },
        {
          headers: { 'Content-Type': DEFAULT_CONTENT_TYPE, 'X-App-Client': CLIENT_REALM },
          timeout: this.timeout,
        },
      )
      if (this.session.sessionVersion() !== version) throw cancelledError()
      let body: unknown = response.data
      if (typeof body === 'string') body = tryParse(body) ?? body
      if (isErrorEnvelope(body)) throw normalizeFailure({ response: { ...response, data: body } })
      const data = isPlainObject(body) && isPlainObject(body.data) ? body.data : undefined
      if (!data || !data.accessToken || !data.refreshToken) {
        throw normalizeFailure({ code: 502, message: '登录状态刷新响应异常，请稍后重试' })
      }
      if (this.session.storeRefreshToken() !== sent && this.session.storedRefreshToken() !== sent) {
        throw cancelledError()
      }
      // a refreshed token of another realm cannot carry this session on: end it, not just this call
      if (this.session.realmCheck(String(data.accessToken))) {
        this.forceLogout()
        throw (foreignRealm = sessionExpiredError())
      }
      this.session.adoptRefreshedSession(data)
    } catch (failure) {
      if (failure === foreignRealm) throw failure
      if (this.session.sessionVersion() !== version || this.session.sessionEnding?.()) throw cancelledError()
      const error = normalizeFailure(failure)
      if (error.kind === 'cancelled') throw error
      const status = error.status
      if (isAuthFailure(error) || status === 400 || status === 403 || error.code === 400 || error.code === 403) {
        const current = this.session.storeRefreshToken() || this.session.storedRefreshToken()
        if (current === sent) this.forceLogout()
        throw sessionExpiredError()
      }
      throw error
    }
  }

  // ---- public interface --------------------------------------------------------

  /** Sends through the retry rule (only `retry: true` retries). */
  async send<T = unknown>(options: HttpRequestOptions): Promise<T> {
    if (options.retry !== true) return (await this.attempt({ ...options })) as T
    const max = Number.isFinite(options.maxRetries)
      ? Math.min(5, Math.max(0, Math.floor(options.maxRetries as number)))
      : 2
    const delay = options.retryDelay ?? 1000
    const version = this.session.sessionVersion()
    for (let attempt = 0; ; attempt++) {
      if (this.session.sessionVersion() !== version) throw cancelledError(options)
      try {
        return (await this.attempt({ ...options, showErrorMessage: false, _sessionVersion: version })) as T
      } catch (failure) {
        const error = normalizeFailure(failure, options)
        const marker = error.status ?? error.code
        if (error.kind !== 'cancelled' && RETRYABLE.has(marker) && attempt < max) {
          await this.sleep(delay)
          continue
        }
        if (!isAuthFailure(error)) this.report(error, options)
        throw error
      }
    }
  }

  /** One attempt, no retry; POST/PUT send `params` as the body when there is no `data`. */
  request<T = unknown>(options: HttpRequestOptions): Promise<T> {
    const method = (options.method ?? 'get').toLowerCase()
    const copy = { ...options, retry: false }
    if ((method === 'post' || method === 'put') && copy.data === undefined && copy.params !== undefined) {
      copy.data = copy.params
      copy.params = undefined
    }
    return this.send<T>(copy)
  }

  private withMethod<T>(method: HttpMethod, options: HttpRequestOptions): Promise<T> {
    return this.send<T>({ ...options, method })
  }

  get<T = unknown>(options: HttpRequestOptions): Promise<T> {
    return this.withMethod('get', options)
  }
  post<T = unknown>(options: HttpRequestOptions): Promise<T> {
    return this.withMethod('post', options)
  }
  put<T = unknown>(options: HttpRequestOptions): Promise<T> {
    return this.withMethod('put', options)
  }
  delete<T = unknown>(options: HttpRequestOptions): Promise<T> {
    return this.withMethod('delete', options)
  }
  patch<T = unknown>(options: HttpRequestOptions): Promise<T> {
    return this.withMethod('patch', options)
  }

  upload<T = unknown>(
    url: string,
    file: Blob,
    options: Partial<HttpRequestOptions> & { additionalData?: Record<string, unknown> } = {},
  ): Promise<T> {
    const form = new FormData()
    form.append('file', file)
    for (const [key, value] of Object.entries(options.additionalData ?? {})) {
      if (value === undefined || value === null) continue
      form.append(key, isBlob(value) ? value : typeof value === 'object' ? JSON.stringify(value) : String(value))
    }
    const { additionalData: _ignored, ...rest } = options
    return this.send<T>({ ...rest, url, method: 'post', data: form })
  }

  /** Binary GET: the body as it came, no retry, no page normalisation. */
  getBlob(target: string | HttpRequestOptions): Promise<Blob> {
    const options: HttpRequestOptions = typeof target === 'string' ? { url: target } : { ...target }
    return this.attempt({ ...options, method: 'get', responseType: 'blob', retry: false }) as Promise<Blob>
  }

  /** Fetches a file and hands it to the page's download path (the desktop runtime saves it). */
  async download(target: string | HttpRequestOptions, filename?: string): Promise<void> {
    const blob = await this.getBlob(target)
    const href = URL.createObjectURL(blob)
    try {
      const anchor = document.createElement('a')
      anchor.href = href
      anchor.download = filename || 'download'
      anchor.style.display = 'none'
      document.body.appendChild(anchor)
      anchor.click()
      anchor.remove()
    } finally {
      URL.revokeObjectURL(href)
    }
  }
}
