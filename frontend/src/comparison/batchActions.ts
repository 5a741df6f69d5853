// Batch actions of the comparison list: which selected records take part, the question asked,
// and the report of the outcome, record by record.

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
