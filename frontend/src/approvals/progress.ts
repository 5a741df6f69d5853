// Step progress and durations of the approval history.

/** processed ÷ total approvers as a whole percentage, at most 100; 0 without approvers. */
export function stepProgress(processed: unknown, total: unknown): number {
  const p = typeof processed === 'number' && Number.isFinite(processed) ? Math.max(0, processed) : 0
  const t = typeof total === 'number' && Number.isFinite(total) ? total : 0
  if (t <= 0) return 0
  return Math.min(100, Math.round((p / t) * 100))
}

/** "{m}分钟", "{h}小时{m}分钟" or "{h}小时". */
export function durationText(minutes: unknown): string {
  if (typeof minutes !== 'number' || !Number.isFinite(minutes) || minutes < 0) return ''
  const m = Math.round(minutes)
  const h = Math.floor(m / 60)
  const rest = m % 60
  if (h === 0) return `${rest}分钟`
  return rest === 0 ? `${h}小时` : `${h}小时${rest}分钟`
}
