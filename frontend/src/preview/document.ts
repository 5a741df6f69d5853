import { PREVIEW_NATIVE_UNCONFIRMED, PREVIEW_TICKET_INVALID, PreviewError } from './errors'
import type { PreviewDocument, PreviewTicket } from './types'

const DOCUMENT_KEYS = ['generation', 'nonce', 'serverGeneration']
const TICKET_KEYS = ['document', 'revision']
export const MAX_TICKET_BYTES = 512

function plainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false
  const proto = Object.getPrototypeOf(value)
  return proto === Object.prototype || proto === null
}

function hasExactKeys(value: Record<string, unknown>, keys: string[]): boolean {
  const own = Object.keys(value).sort()
  return own.length === keys.length && own.every((k, i) => k === keys[i])
}

function positiveSafe(value: unknown): boolean {
  return typeof value === 'number' && Number.isSafeInteger(value) && value > 0
}

export function isValidPreviewDocument(value: unknown): value is PreviewDocument {
  return (
    plainObject(value) &&
    hasExactKeys(value, DOCUMENT_KEYS) &&
    positiveSafe(value.generation) &&
    positiveSafe(value.serverGeneration) &&
    typeof value.nonce === 'string' &&
    /^[a-f0-9]{32}$/.test(value.nonce)
  )
}

export function freezeDocument(doc: PreviewDocument): PreviewDocument {
  return Object.freeze({ generation: doc.generation, serverGeneration: doc.serverGeneration, nonce: doc.nonce })
}

export function documentKey(doc: PreviewDocument): string {
  return JSON.stringify([doc.generation, doc.serverGeneration, doc.nonce])
}

/**
 * Accepts a host answer as the ticket of the expected revision for our own
 * document; anything else means the host and the page disagree.
 */
export function acceptTicket(answer: unknown, own: PreviewDocument, expectedRevision: number): PreviewTicket {
  if (
    !plainObject(answer) ||
    !hasExactKeys(answer, TICKET_KEYS) ||
    !isValidPreviewDocument(answer.document) ||
    documentKey(answer.document) !== documentKey(own) ||
    answer.revision !== expectedRevision ||
    !Number.isSafeInteger(answer.revision)
  ) {
    throw new PreviewError(PREVIEW_NATIVE_UNCONFIRMED)
  }
  return Object.freeze({ document: own, revision: expectedRevision })
}

/** The header form of a ticket; refuses anything over the host's size limit. */
export function ticketHeaderText(ticket: PreviewTicket): string {
  const text = JSON.stringify({
    document: {
      generation: ticket.document.generation,
      serverGeneration: ticket.document.serverGeneration,
      nonce: ticket.document.nonce,
    },
    revision: ticket.revision,
  })
  if (new TextEncoder().encode(text).length > MAX_TICKET_BYTES) throw new PreviewError(PREVIEW_TICKET_INVALID)
  return text
}
