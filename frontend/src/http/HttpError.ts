import type { ErrorKind } from './errorCatalogue'
import type { HttpRequestOptions, HttpResponse } from './types'

export interface HttpErrorFields {
  code: number
  status?: number
  errorCode: string
  kind: ErrorKind
  action?: string
  config?: HttpRequestOptions
  response?: HttpResponse
  cause?: unknown
}

/** The one error shape every failure of the HTTP client is turned into. */
export class HttpError extends Error {
  code: number
  status: number | undefined
  statusCode: number | undefined
  errorCode: string
  kind: ErrorKind
  action: string | undefined
  config: HttpRequestOptions | undefined
  response: HttpResponse | undefined
  /** Set once the message has been shown, so a failure is never shown twice. */
  shown = false

  constructor(message: string, fields: HttpErrorFields) {
    super(message, fields.cause === undefined ? undefined : { cause: fields.cause })
    this.name = 'HttpError'
    this.code = fields.code
    this.status = fields.status
    this.statusCode = fields.status
    this.errorCode = fields.errorCode
    this.kind = fields.kind
    this.action = fields.action
    this.config = fields.config
    this.response = fields.response
  }
}

export function isHttpError(value: unknown): value is HttpError {
  return value instanceof HttpError
}
