import type { HttpRequestOptions } from '@/http/types'
import type { RealmStorage } from '@/shell/realmStorage'
import { dropEntry, readEntry, writeEntry, type JournalEntry, type LedgerRequest } from './journal'
import { isRefusal, type RefusalTable } from './outcome'

export const IDEMPOTENCY_KEY_PATTERN = /^[A-Za-z0-9_-]{16,64}$/

/** A new write while an earlier one is unconfirmed. */
export class LedgerWriteBlocked extends Error {
  constructor(readonly entry: JournalEntry) {
    super('保存结果尚未核对，请先重新读取当前记录')
    this.name = 'LedgerWriteBlocked'
  }
}

/** The request may or may not have been saved; it stays in the journal. */
export class LedgerOutcomeUnknown extends Error {
  constructor(readonly entry: JournalEntry, readonly failure: unknown) {
    super('保存结果尚未核对，请先重新读取当前记录')
    this.name = 'LedgerOutcomeUnknown'
  }
}

export interface LedgerWriterOptions {
  /** the form's journal name, e.g. "calibration:new" or "repair:12" */
  form: string
  /** whose journal: the user and server the form writes for */
  scope: () => string
  storage: RealmStorage
  /** the codes with which this form's server refuses a write */
  refusals: RefusalTable
  /** one attempt of one request (no retry) */
  transport: (options: HttpRequestOptions) => Promise<unknown>
  newKey?: () => string
}

export interface LedgerWriter {
  /** the Idempotency-Key of this form, made once */
  readonly key: string
  /** the unconfirmed request of this form, if any */
  pending(): JournalEntry | null
  /** sends a write; refused while an earlier one is unconfirmed */
  send<T = unknown>(request: LedgerRequest): Promise<T>
  /** posts the unconfirmed request again, exactly as it was (same key, same body) */
  replay<T = unknown>(): Promise<T | null>
  /** drops the unconfirmed request once a read of the server shows it was saved */
  confirm(saved: boolean): boolean
}

function randomKey(): string {
  return globalThis.crypto.randomUUID()
}

/** Adds the record's version for the server's optimistic check; a missing one stops the write. */
export function withVersion(data: Record<string, unknown>, version: unknown, message: string, field: 'version' | 'expectedVersion' = 'version'): Record<string, unknown> {
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) throw new Error(message)
  return { ...data, [field]: version }
}

export function createLedgerWriter(options: LedgerWriterOptions): LedgerWriter {
  const key = (options.newKey ?? randomKey)()
  if (!IDEMPOTENCY_KEY_PATTERN.test(key)) throw new Error('缺少可靠的请求编号，请重新打开表单')
  const scope = () => options.scope()
  const pending = () => readEntry(options.storage, scope(), options.form)

  function httpOptions(entry: JournalEntry): HttpRequestOptions {
    const r = entry.request
    return {
      url: r.url,
      method: r.method,
      params: r.fileKey ? { ...r.params, fileKey: r.fileKey } : r.params,
      data: r.data,
      headers: r.idempotent ? { 'Idempotency-Key': entry.key } : undefined,
      // ledger writes: one attempt, and the form says what went wrong
      retry: false,
      showErrorMessage: false,
    }
  }

  async function run<T>(entry: JournalEntry, s: string): Promise<T> {
    try {
      const answer = (await options.transport(httpOptions(entry))) as T
      dropEntry(options.storage, s, options.form)
      return answer
    } catch (failure) {
      if (isRefusal(failure, options.refusals)) {
        dropEntry(options.storage, s, options.form)
        throw failure
      }
      throw new LedgerOutcomeUnknown(entry, failure)
    }
  }

  return {
    key,
    pending,
    async send<T>(request: LedgerRequest): Promise<T> {
      const s = scope()
      const earlier = readEntry(options.storage, s, options.form)
      if (earlier) throw new LedgerWriteBlocked(earlier)
      const entry: JournalEntry = { v: 1, form: options.form, request, key: request.idempotent ? key : '', createdAt: Date.now() }
      // kept before it is sent: a page that dies mid-request still knows to confirm it
      if (!writeEntry(options.storage, s, entry)) throw new Error('本机空间不足或请求记录保存失败，请保留当前输入')
      return run<T>(entry, s)
    },
    async replay<T>(): Promise<T | null> {
      const s = scope()
      const entry = readEntry(options.storage, s, options.form)
      if (!entry) return null
      if (!entry.request.url) throw new Error('原请求记录无法读取，请重新读取记录核对')
      return run<T>(entry, s)
    },
    confirm(saved: boolean): boolean {
      if (saved) dropEntry(options.storage, scope(), options.form)
      return saved
    },
  }
}
