import type { RealmStorage } from '@/shell/realmStorage'

/** A ledger request as the form sends it. */
export interface LedgerRequest {
  method: 'post' | 'put' | 'patch' | 'delete'
  url: string
  params?: Record<string, unknown>
  data?: Record<string, unknown>
  /** a creation: sent with the form's Idempotency-Key */
  idempotent?: boolean
  /** the attachment batch the write carries */
  fileKey?: string
}

/** A request whose outcome is not known yet, kept until it is confirmed or definitely refused. */
export interface JournalEntry {
  v: 1
  form: string
  request: LedgerRequest
  /** the Idempotency-Key it was sent with ("" for requests without one) */
  key: string
  createdAt: number
}

const PREFIX = 'ledger-write.v1:'

export function journalKey(scope: string, form: string): string {
  return `${PREFIX}${scope}:${form}`
}

function parse(text: string | null, form: string): JournalEntry | null {
  if (!text) return null
  try {
    const e = JSON.parse(text) as JournalEntry
    if (e && e.v === 1 && e.form === form && typeof e.key === 'string' && e.request && typeof e.request.url === 'string') return e
  } catch {
    // an unreadable entry still blocks: it stood for a request that may have been sent
  }
  return { v: 1, form, request: { method: 'post', url: '' }, key: '', createdAt: 0 }
}

export function readEntry(storage: RealmStorage, scope: string, form: string): JournalEntry | null {
  return parse(storage.getItem(journalKey(scope, form)), form)
}

/** Writes the entry and reads it back; false when it could not be kept (full or refused storage). */
export function writeEntry(storage: RealmStorage, scope: string, entry: JournalEntry): boolean {
  const key = journalKey(scope, entry.form)
  const text = JSON.stringify(entry)
  try {
    storage.setItem(key, text)
    return storage.getItem(key) === text
  } catch {
    return false
  }
}

export function dropEntry(storage: RealmStorage, scope: string, form: string): void {
  storage.removeItem(journalKey(scope, form))
}
