// Receipts of writes: what an answer must hold before the page counts a write as done, and
// what a cloud draft read back says about a save whose outcome was unknown.
import type { Entry } from './entry'
import { statusOf } from './vocabulary'

export interface EntryDraft {
  id: number | string | null
  version: number
  status: string
  clientDraftId: string
  baseRecordId: number | string | null
  baseRecordVersion: number | null
  businessDate: string
  shiftCode: string
  kind: string
  payload: Entry
  committedRecordId: number | string | null
}

type Obj = Record<string, unknown>
const obj = (v: unknown): Obj | null => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : null)
const hasId = (v: unknown) => (typeof v === 'number' && Number.isFinite(v)) || (typeof v === 'string' && v.trim() !== '')

/** A draft save answer: the same draft (same id when updating), one version on, still active. */
export function draftReceiptMatches(sent: EntryDraft, answer: unknown, stationCode: string): answer is EntryDraft {
  const a = obj(answer)
  if (!a || !hasId(a.id)) return false
  if (sent.id != null && String(a.id) !== String(sent.id)) return false
  const payload = obj(a.payload)
  return (
    a.version === sent.version + 1 &&
    a.clientDraftId === sent.clientDraftId &&
    a.kind === sent.kind &&
    a.status === 'ACTIVE' &&
    payload?.stationCode === stationCode
  )
}

/** A commit answer: a draft record of this plant and kind, and the draft marked committed. */
export function commitReceiptMatches(answer: unknown, expect: { stationCode: string; kind: string; editingId: number | string | null }): boolean {
  const a = obj(answer)
  const record = obj(a?.record)
  const draft = obj(a?.draft)
  if (!record || !draft || !hasId(record.id)) return false
  if (typeof record.version !== 'number' || record.version < 1) return false
  if (record.stationCode !== expect.stationCode || record.kind !== expect.kind) return false
  if (statusOf(record as { ledgerStatus?: string; status?: string }) !== 'DRAFT') return false
  if (expect.editingId != null && String(record.id) !== String(expect.editingId)) return false
  return draft.status === 'COMMITTED'
}

/** A record action answer: the same record at this plant with a higher version. */
export function actionReceiptMatches(answer: unknown, before: { id: number | string; version: number }, stationCode: string): boolean {
  const a = obj(answer)
  return !!a && hasId(a.id) && String(a.id) === String(before.id) && typeof a.version === 'number' && a.version > before.version && a.stationCode === stationCode
}

export type CloudCheck =
  | { kind: 'missing' }
  | { kind: 'committed'; recordId: number | string | null }
  /** our save went through: the cloud holds what we sent */
  | { kind: 'saved'; draft: EntryDraft }
  /** our save did not happen: the cloud is still at the version we wrote against */
  | { kind: 'unchanged'; draft: EntryDraft }
  /** another client saved first: both versions are kept */
  | { kind: 'conflict'; draft: EntryDraft }
  | { kind: 'changed' }

/** Stable JSON text (keys sorted), so that payloads compare by content. */
export function canonical(v: unknown): string {
  if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']'
  if (v && typeof v === 'object') {
    const o = v as Obj
    return '{' + Object.keys(o).filter((k) => o[k] !== undefined).sort().map((k) => JSON.stringify(k) + ':' + canonical(o[k])).join(',') + '}'
  }
  return JSON.stringify(v ?? null)
}

/**
 * What the cloud draft says about a save of `sentPayload` against `sentVersion` whose
 * outcome was unknown (or refused as stale).
 */
export function checkCloudDraft(cloud: EntryDraft | null, sentVersion: number, sentPayload: unknown): CloudCheck {
  if (!cloud) return { kind: 'missing' }
  if (cloud.status === 'COMMITTED') return { kind: 'committed', recordId: cloud.committedRecordId }
  if (cloud.status !== 'ACTIVE') return { kind: 'changed' }
  if (canonical(cloud.payload) === canonical(sentPayload)) return { kind: 'saved', draft: cloud }
  if (cloud.version === sentVersion) return { kind: 'unchanged', draft: cloud }
  return { kind: 'conflict', draft: cloud }
}
