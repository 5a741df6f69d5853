import { ref, shallowRef } from 'vue'
import { ledgerWriter, LedgerOutcomeUnknown, LedgerWriteBlocked, withVersion, type JournalEntry, type LedgerWriter, type RefusalTable } from '@/shared/ledgerWrite'
import { dataOf } from '@/http/envelope'
import { LEDGER_URL, type LedgerKind } from '../api'

export const UNCONFIRMED_SAVE = '保存结果尚未核对，请先重新读取当前记录'

/**
 * Saving one ledger form through the write kit: a creation carries the form's Idempotency-Key,
 * an update the record's version; a save whose outcome is unknown stays pending and blocks the
 * next one until it is confirmed.
 */
export function useLedgerSave(kind: LedgerKind, refusals: RefusalTable, versionMessage = '缺少记录版本或状态，请重新打开记录') {
  const pending = shallowRef<JournalEntry | null>(null)
  const saving = ref(false)
  let writer: LedgerWriter | null = null
  let formName = ''

  /** Binds the kit to the form: "new" for a creation, the record id for an update. */
  function open(recordId: number | null): void {
    formName = `${kind}:${recordId ?? 'new'}`
    writer = ledgerWriter(formName, refusals)
    pending.value = writer.pending()
  }

  function kit(): LedgerWriter {
    if (!writer) open(null)
    return writer!
  }

  async function guarded<T>(send: () => Promise<unknown>): Promise<T> {
    saving.value = true
    try {
      return dataOf<T>(await send())
    } catch (failure) {
      if (failure instanceof LedgerOutcomeUnknown || failure instanceof LedgerWriteBlocked) pending.value = failure.entry
      throw failure
    } finally {
      saving.value = false
    }
  }

  return {
    pending,
    saving,
    open,
    create<T>(data: Record<string, unknown>, fileKey?: string): Promise<T> {
      return guarded<T>(() => kit().send({ method: 'post', url: LEDGER_URL[kind], data, idempotent: true, fileKey }))
    },
    update<T>(id: number, version: unknown, data: Record<string, unknown>, fileKey?: string): Promise<T> {
      const body = withVersion(data, version, versionMessage)
      return guarded<T>(() => kit().send({ method: 'put', url: `${LEDGER_URL[kind]}/${id}`, data: body, fileKey }))
    },
    remove(id: number, version: unknown): Promise<unknown> {
      const params = withVersion({}, version, versionMessage)
      return guarded(() => kit().send({ method: 'delete', url: `${LEDGER_URL[kind]}/${id}`, params }))
    },
    /** posts the pending request again, exactly as it was sent */
    async replay<T>(): Promise<T | null> {
      const answer = await guarded<T | null>(() => kit().replay())
      pending.value = kit().pending()
      return answer
    },
    /** a read of the server showed the pending request was (or was not) saved */
    confirm(saved: boolean): void {
      kit().confirm(saved)
      pending.value = kit().pending()
    },
  }
}

export function failureText(failure: unknown, fallback = '保存失败，请稍后重试'): string {
  if (failure instanceof LedgerOutcomeUnknown || failure instanceof LedgerWriteBlocked) return UNCONFIRMED_SAVE
  const m = (failure as { message?: unknown } | null)?.message
  return typeof m === 'string' && m.trim() ? m : fallback
}
