// Batch actions of the comparison list: which selected records take part, the question asked,
// and the report of the outcome, record by record.
import { SUBMIT_RECEIPT_INCOMPLETE } from '@/approvals/ledgerApproval'

export type BatchAction = 'submit' | 'recalculate'
const ACTION_TEXT: Record<BatchAction, string> = { submit: '提交审核', recalculate: '重新计算' }
const ELIGIBLE: Record<BatchAction, string> = { submit: 'COMPLETED', recalculate: 'DRAFT' }

export function batchPlan<T extends { ledgerStatus?: unknown }>(rows: readonly T[], action: BatchAction): { eligible: T[]; skipped: number; question: string } {
  const eligible = rows.filter((r) => r.ledgerStatus === ELIGIBLE[action])
  const skipped = rows.length - eligible.length
  return { eligible, skipped, question: `确认${ACTION_TEXT[action]} ${eligible.length} 条比对记录？另外 ${skipped} 条将跳过。每条独立处理，未确认项会保留原因。` }
}

export interface BatchOutcome {
  confirmed: number
  unconfirmed: { id: unknown; reason: string }[]
  skipped: number
  pending: number
}

/** Reads the server's per-record answers; a record it did not answer about stays pending. */
export function batchOutcome(ids: readonly unknown[], answers: unknown, skipped: number): BatchOutcome {
  const list = Array.isArray(answers) ? (answers as { id?: unknown; confirmed?: unknown; reason?: unknown }[]) : []
  const out: BatchOutcome = { confirmed: 0, unconfirmed: [], skipped, pending: 0 }
  for (const id of ids) {
    const a = list.find((x) => x?.id === id)
    if (!a) out.pending++
    else if (a.confirmed === true) out.confirmed++
    else out.unconfirmed.push({ id, reason: typeof a.reason === 'string' && a.reason ? a.reason : '未确认' })
  }
  return out
}

export function batchReport(o: BatchOutcome): string {
  return `已确认 ${o.confirmed} 条；未确认 ${o.unconfirmed.length} 条；跳过 ${o.skipped} 条；待核对 ${o.pending} 条`
}

/** One record's submission as the approval procedure ended it (null: the record was busy). */
export type SubmitAttempt =
  | { state: 'done'; receipt: { submissionPending: boolean } | null }
  | { state: 'failed'; failure: unknown; message: string }
  | { state: 'ignored'; message: string }
  | { state: 'cancelled' }
  | null

export type SubmitVerdict = { kind: 'confirmed' } | { kind: 'unconfirmed'; reason: string } | { kind: 'pending'; reason: string }

const UNKNOWN_KINDS = new Set(['network', 'timeout', 'cancelled', 'unknown'])

/**
 * Confirmed only by a receipt whose approval is in place; a receipt still being synchronised, a
 * lost or garbled answer and a dropped one leave the record pending (its outcome is not known
 * here); a refusal the server or the procedure gave keeps its reason.
 */
export function submitVerdict(a: SubmitAttempt): SubmitVerdict {
  if (!a) return { kind: 'pending', reason: '该记录正在处理中' }
  if (a.state === 'done') return a.receipt && !a.receipt.submissionPending ? { kind: 'confirmed' } : { kind: 'pending', reason: '提交申请已保存，正在同步审批' }
  if (a.state === 'ignored') return { kind: 'pending', reason: a.message }
  if (a.state === 'cancelled') return { kind: 'pending', reason: '未处理' }
  const f = (a.failure ?? {}) as { kind?: unknown; status?: unknown }
  const unknown = UNKNOWN_KINDS.has(String(f.kind)) || (typeof f.status === 'number' && f.status >= 500) || a.message === SUBMIT_RECEIPT_INCOMPLETE
  return unknown ? { kind: 'pending', reason: a.message } : { kind: 'unconfirmed', reason: a.message || '未确认' }
}

/** The counts of a batch whose records were processed one by one. */
export function tallyVerdicts(verdicts: readonly { id: unknown; verdict: SubmitVerdict }[], skipped: number): BatchOutcome {
  const out: BatchOutcome = { confirmed: 0, unconfirmed: [], skipped, pending: 0 }
  for (const { id, verdict } of verdicts) {
    if (verdict.kind === 'confirmed') out.confirmed++
    else if (verdict.kind === 'pending') out.pending++
    else out.unconfirmed.push({ id, reason: verdict.reason })
  }
  return out
}
