import { SECTIONS, type Section } from './labels'

// The hub's state as it stands in the hash query ("#/knowledge?section=…").

export type HubView = 'mine' | 'discussion'

export interface AddressState {
  section: Section
  q: string
  manufacturerId: number | null
  view: HubView | null
  resource: number | null
  topic: number | null
}

export const MAX_QUERY_LENGTH = 100

type QueryValue = string | null | undefined | (string | null)[]

function first(value: QueryValue): string {
  if (Array.isArray(value)) return typeof value[0] === 'string' ? value[0] : ''
  return typeof value === 'string' ? value : ''
}

export function positiveId(value: unknown): number | null {
  const text = typeof value === 'number' ? String(value) : first(value as QueryValue).trim()
  if (!/^\d+$/.test(text)) return null
  const n = Number(text)
  return Number.isSafeInteger(n) && n > 0 ? n : null
}

export function cleanQuery(value: unknown): string {
  return (typeof value === 'string' ? value : first(value as QueryValue)).trim().slice(0, MAX_QUERY_LENGTH)
}

export function parseAddress(query: Record<string, QueryValue>, loggedIn: boolean): AddressState {
  const sectionText = first(query.section)
  let section: Section = (SECTIONS as readonly string[]).includes(sectionText) ? (sectionText as Section) : 'all'
  const viewText = first(query.view)
  const view: HubView | null = loggedIn && (viewText === 'mine' || viewText === 'discussion') ? viewText : null
  const topic = positiveId(query.topic)
  // An open topic always belongs to the forum, whatever the section says.
  if (topic !== null) section = 'forum'
  const resource = topic === null ? positiveId(query.resource) : null
  return {
    section,
    q: cleanQuery(query.q),
    manufacturerId: positiveId(query.manufacturerId),
    view,
    resource,
    topic,
  }
}

export function addressQuery(state: AddressState): Record<string, string> {
  const out: Record<string, string> = {}
  if (state.section !== 'all') out.section = state.section
  const q = cleanQuery(state.q)
  if (q) out.q = q
  if (state.manufacturerId !== null && positiveId(state.manufacturerId) !== null) out.manufacturerId = String(state.manufacturerId)
  if (state.view) out.view = state.view
  if (state.topic !== null) out.topic = String(state.topic)
  else if (state.resource !== null) out.resource = String(state.resource)
  return out
}

/** True when two states address the same list (detail aside). */
export function sameList(a: AddressState, b: AddressState): boolean {
  return a.section === b.section && a.q === b.q && a.manufacturerId === b.manufacturerId && a.view === b.view
}
