import { isEnvelope } from './page'
import type { Envelope } from './types'

export type { Envelope }

/** The `data` of the platform's envelope, or the answer itself when it came bare. */
export function dataOf<T = unknown>(answer: unknown): T {
  return (isEnvelope(answer) ? (answer as Envelope).data : answer) as T
}
