export { createLedgerWriter, withVersion, LedgerOutcomeUnknown, LedgerWriteBlocked, IDEMPOTENCY_KEY_PATTERN, type LedgerWriter, type LedgerWriterOptions } from './writer'
export { isRefusal, type RefusalTable } from './outcome'
export type { JournalEntry, LedgerRequest } from './journal'
export { ledgerWriter, journalScope } from './default'
