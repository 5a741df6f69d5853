// What a cloud draft save sends: the entry as the page holds it, shaped for corrections and
// evidence replacements, with empty values as null.
import type { Entry, EntryItem } from './entry'
import type { EntryDraft } from './receipts'

export interface CorrectionState {
  reason: string
  /** the stored items the correction started from, by id */
  originals: EntryItem[]
}

const emptyToNull = (v: unknown): unknown => {
  if (v === '' || v === undefined) return null
  if (Array.isArray(v)) return v.map(emptyToNull)
  if (v && typeof v === 'object') return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, emptyToNull(x)]))
  return v
}

/** The payload of an entry; for a correction the original items travel as correction items. */
export function draftPayload(entry: Entry, correction: CorrectionState | null): Entry {
  let e: Entry = { ...entry }
  if (correction) {
    const kept = entry.items.filter((i) => i.originalItemId != null)
    e = {
      ...e,
      correctionOf: entry.correctionOf ?? entry.id ?? null,
      correctionReason: correction.reason,
      correctionItems: kept.map((i) => ({
        originalItemId: i.originalItemId,
        correctionAction: i.correctionAction ?? 'KEEP',
        correctionReason: i.correctionReason ?? '',
        ...(i.correctionAction === 'MANUAL_REPLACE'
          ? { replacement: { ...i, id: null, originalItemId: undefined, correctionAction: undefined, correctionReason: undefined, sourceType: 'MANUAL', sourceKey: '', sourceSnapshot: '' } }
          : {}),
      })),
      items: entry.items.filter((i) => i.originalItemId == null),
    }
  }
  if (e.evidenceReplacement) e = { ...e, workflowId: null, workflowItemId: null }
  return emptyToNull(e) as Entry
}

/** The draft to send: the previous one, or a new one at version 0. */
export function draftToSend(previous: EntryDraft | null, entry: Entry, payload: Entry, businessDate: string, clientDraftId: () => string, base: { id: number | string | null; version: number | null } | null): EntryDraft {
  const draft: EntryDraft = previous
    ? { ...previous }
    : {
        id: null, version: 0, status: 'ACTIVE', clientDraftId: clientDraftId(), baseRecordId: base?.id ?? null, baseRecordVersion: base?.version ?? null,
        businessDate: '', shiftCode: '', kind: '', payload, committedRecordId: null,
      }
  return { ...draft, businessDate, shiftCode: entry.shiftCode, kind: String(entry.kind), payload }
}
