import {
  catalogueEntry,
  defaultEntryFor,
  FALLBACK_MESSAGE,
  SESSION_EXPIRED_MESSAGE,
  type CatalogueEntry,
  type ErrorKind,
} from './errorCatalogue'
import { HttpError } from './HttpError'
import type { HttpRequestOptions } from './types'

type Loose = Record<string, unknown>

function isObject(value: unknown): value is Loose {
  return typeof value === 'object' && value !== null
}

export function isPlainObject(value: unknown): value is Loose {
  if (!isObject(value) || Array.isArray(value)) return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

function finiteNumber(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined
}

function trimmedText(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined
}

/** The envelope `code` as a number (digits in text count), or as an error name when it is other text. */
export function envelopeCode(body: Loose): { code?: number; name?: string } {
  const raw = body.code
  if (typeof raw === 'number') return Number.isFinite(raw) ? { code: raw } : {}
  if (typeof raw === 'string') {
    const text = raw.trim()
    if (/^-?\d+$/.test(text)) return { code: Number(text) }
    if (text !== '') return { name: text }
  }
  return {}
}

/** True for a body the server uses to report a failure. */
export function isErrorEnvelope(body: unknown): boolean {
  if (!isPlainObject(body)) return false
  if (body.success === false) return true
  if (nonEmptyText(body.errorCode)) return true
  if (!('code' in body) || body.code === undefined || body.code === null) return false
  const { code } = envelopeCode(body)
  if (code === undefined) return typeof body.code === 'string' && body.code.trim() !== ''
  return code !== 0 && !(code >= 200 && code <= 299)
}

function isCancelLike(f: Loose): boolean {
  return (
    f.name === 'CanceledError' ||
    f.name === 'AbortError' ||
    f.code === 'ERR_CANCELED' ||
    f.__CANCEL__ === true
  )
}

function isTimeoutLike(f: Loose): boolean {
  return f.code === 'ECONNABORTED' || f.code === 'ETIMEDOUT' || f.name === 'TimeoutError'
}

function isNetworkLike(f: Loose): boolean {
  return f.code === 'ERR_NETWORK' || (f.isAxiosError === true && !f.response) || ('request' in f && f.request !== undefined && !f.response)
}

function kindWithoutEntry(reference: number, code: number): ErrorKind {
  if (reference >= 500 && reference <= 599) return 'server'
  if (reference >= 400 && reference <= 499) return 'request'
  if (code > 0) return 'business'
  return 'unknown'
}

/**
 * Turns any failure (HTTP error, error envelope, time-out, cancellation,
 * network failure or any thrown value) into an HttpError.
 */
export function normalizeFailure(failure: unknown, config?: HttpRequestOptions): HttpError {
  if (failure instanceof HttpError) {
    if (config && !failure.config) failure.config = config
    return failure
  }
  const f: Loose = isObject(failure) ? (failure as Loose) : {}
  const response = isObject(f.response) ? (f.response as Loose) : undefined
  const status =
    finiteNumber(response?.status) ?? finiteNumber(f.status) ?? finiteNumber(f.statusCode)
  const body = response ? response.data : undefined
  const envelope = isPlainObject(body) ? body : undefined
  const env = envelope ? envelopeCode(envelope) : {}

  let name = nonEmptyText(f.errorCode) ?? nonEmptyText(envelope?.errorCode) ?? env.name
  const ownCode = finiteNumber(f.code)
  const httpErrorStatus = status !== undefined && status >= 400 ? status : undefined

  let code: number
  if (env.code !== undefined && env.code !== 0 && env.code !== 200) code = env.code
  else if (ownCode !== undefined) code = ownCode
  else if (httpErrorStatus !== undefined) code = httpErrorStatus
  else code = catalogueEntry(name)?.code ?? -1

  const reference = httpErrorStatus ?? code
  if (!name) name = defaultEntryFor(reference)?.name ?? 'UNKNOWN_ERROR'
  let entry: CatalogueEntry | undefined = catalogueEntry(name) ?? defaultEntryFor(reference)
  if (httpErrorStatus !== undefined && entry && entry.code !== httpErrorStatus) {
    name = defaultEntryFor(httpErrorStatus)?.name ?? 'UNKNOWN_ERROR'
    entry = catalogueEntry(name)
  }
  let kind: ErrorKind = entry ? entry.kind : kindWithoutEntry(reference, code)

  if (!response) {
    let fixed: string | undefined
    if (isCancelLike(f)) fixed = 'REQUEST_CANCELLED'
    else if (isTimeoutLike(f)) fixed = 'REQUEST_TIMEOUT'
    else if (isNetworkLike(f)) fixed = 'NETWORK_ERROR'
    if (fixed) {
      name = fixed
      entry = catalogueEntry(fixed)!
      kind = entry.kind
      code = entry.code
    }
  }

  let message: string | undefined
  if (response) {
    message = trimmedText(envelope?.message) ?? trimmedText(envelope?.msg) ?? entry?.message
  } else if (kind === 'cancelled' || kind === 'timeout' || kind === 'network') {
    message = entry?.message
  } else {
    message = trimmedText(f.message) ?? (typeof failure === 'string' ? trimmedText(failure) : undefined) ?? entry?.message
  }

  return new HttpError(message || FALLBACK_MESSAGE, {
    code,
    status,
    errorCode: name,
    kind,
    action: entry?.action,
    config,
    response: response as HttpError['response'],
    cause: failure,
  })
}

/** Authentication failure: ends or refreshes the session (login and organisation-token failures do not). */
export function isAuthFailure(error: HttpError): boolean {
  if (error.errorCode === 'LOGIN_FAILED' || error.errorCode === 'ORGANIZATION_TOKEN_INVALID') return false
  if (error.status === 401) return true
  const noHttpError = error.status === undefined || error.status < 400
  return noHttpError && error.code === 401
}

function fromEntry(name: string, message?: string, config?: HttpRequestOptions, cause?: unknown): HttpError {
  const entry = catalogueEntry(name)!
  return new HttpError(message ?? entry.message, {
    code: entry.code,
    errorCode: entry.name,
    kind: entry.kind,
    action: entry.action,
    config,
    cause,
  })
}

export function sessionExpiredError(config?: HttpRequestOptions): HttpError {
  return fromEntry('SESSION_EXPIRED', SESSION_EXPIRED_MESSAGE, config)
}

export function cancelledError(config?: HttpRequestOptions, message?: string): HttpError {
  const error = fromEntry('REQUEST_CANCELLED', message, config)
  return error
}

export function isCancelled(error: unknown): boolean {
  return error instanceof HttpError && error.kind === 'cancelled'
}
