// Whether a failed ledger write was refused (nothing was saved) or its outcome is unknown.

/** The codes with which a form's server definitely refuses a write; each form keeps its own. */
export interface RefusalTable {
  readonly codes: readonly number[]
}

interface FailureLike {
  code?: unknown
  status?: unknown
  kind?: unknown
}

/**
 * A failure is a refusal only when the server answered with a code of the table and no
 * server-side status of 500 or above; everything else (no answer, time-out, a server fault,
 * a code the table does not know) leaves the outcome unknown.
 */
export function isRefusal(failure: unknown, table: RefusalTable): boolean {
  if (typeof failure !== 'object' || failure === null) return false
  const f = failure as FailureLike
  const status = typeof f.status === 'number' ? f.status : undefined
  if (status !== undefined && status >= 500) return false
  if (f.kind === 'network' || f.kind === 'timeout' || f.kind === 'cancelled') return false
  const code = typeof f.code === 'number' ? f.code : undefined
  return (code !== undefined && table.codes.includes(code)) || (status !== undefined && table.codes.includes(status))
}
