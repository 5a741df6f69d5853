// The repair form: what its remarks carry, what it requires, and what confirms completion.

export interface RepairExtras {
  faultTime: string
  factor: string
  verification: string
  verifier: string
  remarks: string
}

const PREFIXES: readonly [keyof RepairExtras, string][] = [
  ['faultTime', '故障时间：'],
  ['factor', '监测因子：'],
  ['verification', '验证情况：'],
  ['verifier', '验证人员：'],
]

/** The form's fault time, factor, verification and verifier written into the remarks, then the user's own. */
export function foldRemarks(x: RepairExtras): string {
  const parts = PREFIXES.filter(([k]) => x[k].trim()).map(([k, p]) => p + x[k].trim())
  if (x.remarks.trim()) parts.push(x.remarks.trim())
  return parts.join('；')
}

/**
 * Reads stored remarks back into their fields, so that saving a reopened draft again does not
 * write the prefixes twice. Leading parts with a known prefix go to their field (the first of
 * each); everything from the first other part on is the user's own text.
 */
export function unfoldRemarks(text: unknown): RepairExtras {
  const out: RepairExtras = { faultTime: '', factor: '', verification: '', verifier: '', remarks: '' }
  const parts = typeof text === 'string' && text ? text.split('；') : []
  let i = 0
  for (; i < parts.length; i++) {
    const hit = PREFIXES.find(([k, p]) => parts[i].startsWith(p) && !out[k])
    if (!hit) break
    out[hit[0]] = parts[i].slice(hit[1].length)
  }
  out.remarks = parts.slice(i).join('；')
  return out
}

export interface RepairInput {
  maintenanceType: string
  maintenanceContent: string
  maintainer: string
  repairDate: string
}

/** The first problem of the required fields, or "". */
export function repairProblem(x: RepairInput): string {
  if (!x.maintenanceType) return '请选择维修类型'
  if (!x.maintenanceContent.trim()) return '请输入维修描述'
  if (!x.maintainer) return '缺少维修人员，请重新打开表单'
  if (!x.repairDate) return '请选择维修日期'
  return ''
}

/** The result a save-and-complete must carry: an actual one, not pending or cancelled. */
export function completionResultProblem(result: unknown): string {
  return typeof result !== 'string' || !result || result === 'PENDING' || result === 'CANCELLED' ? '保存并完成前请选择实际维修结果' : ''
}

/** Completion counts only when the saved record comes back completed or accepted. */
export function completionConfirmed(saved: { status?: unknown } | null | undefined): boolean {
  return saved?.status === 'COMPLETED' || saved?.status === 'ACCEPTED'
}

/** The repair date as the server takes it: the space replaced by "T". */
export function startTimeOf(repairDate: string): string {
  return repairDate.replace(' ', 'T')
}

export const REPAIR_VIEWS = [
  { value: '', label: '全部' },
  { value: 'incomplete', label: '未完成' },
  { value: 'overdue', label: '已逾期' },
  { value: 'pending-acceptance', label: '待验收' },
] as const

/** The list path of the chosen view: a repair status alone is read from the by-status view. */
export function repairListView(view: string, params: Record<string, unknown>): string {
  if (view) return view
  return typeof params.status === 'string' && params.status ? 'by-status' : ''
}
