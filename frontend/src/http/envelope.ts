import { isEnvelope } from './page'

/** The platform's answer envelope. */
export interface Envelope<T = unknown> {
  code?: number | string
  message?: string
  msg?: string
  data?: T
  success?: boolean
  errorCode?: string
  [key: string]: unknown
}

/** The `data` of the platform's envelope, or the answer itself when it came bare. */
export function dataOf<T = unknown>(answer: unknown): T {
  return (isEnvelope(answer) ? (answer as Envelope).data : answer) as T
}
