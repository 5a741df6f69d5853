// Rules of sample reception and measurement records: the receipt wait, averages, rows and roles.
import { meanFixed } from './decimal'

export type Loose = Record<string, unknown>

export const RETAIN_STATUSES: Record<string, string> = { NONE: '未登记', ACTIVE: '留样中', EXPIRED: '到期待处置', DISPOSED: '已处置' }
export const SOURCES: Record<string, string> = { LAB_TEST: '实验室检测', FIELD_TEST: '现场检测' }
export const RULE_PURPOSES: Record<string, string> = { FIELD: '现场取样', LAB_SUBMISSION: '实验室送检' }
export const LEDGER_STATUSES: Record<string, string> = { DRAFT: '草稿', IN_APPROVAL: '审核中', APPROVED: '已通过', REJECTED: '已驳回' }

const RETENTION_ROLES = ['ROLE_OPERATOR_ADMIN', 'ROLE_ENTERPRISE_ADMIN', 'ROLE_LAB_MANAGER', 'ROLE_PLATFORM_ADMIN', 'ROLE_SUPER_ADMIN', 'ROLE_SYSTEM_ADMIN']
export const canHandleRetention = (roles: readonly string[]) => roles.some((r) => RETENTION_ROLES.includes(r))

/** The average of a row's two readings with 4 decimals, exact in decimal; '' until both are present. */
export function rowAverage(value1: unknown, value2: unknown): string {
  const present = (v: unknown) => v !== null && v !== undefined && !(typeof v === 'string' && v.trim() === '')
  if (!present(value1) || !present(value2)) return ''
  return meanFixed([value1, value2], 4) ?? ''
}

/** Millilitres as whole microlitres; null for anything that is not a positive amount. */
export function mlToUl(ml: unknown): number | null {
  const n = typeof ml === 'number' ? ml : typeof ml === 'string' && ml.trim() !== '' ? Number(ml) : NaN
  if (!Number.isFinite(n) || n <= 0) return null
  return Math.round(n * 1000)
}

export interface DetailRow {
  monitoringFactors: string
  method: string
  measurementValue1: string
  measurementValue2: string
}

/** The first problem of a record's rows, in the order they are checked; null when it can be saved. */
export function recordProblem(rows: readonly DetailRow[], valueRequired: boolean, source: string, stationCode: string): string | null {
  if (source === 'FIELD_TEST' && !stationCode) return '现场检测须指定站点'
  if (rows.length === 0) return '至少需要一个监测因子明细'
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i]
    if (!r.monitoringFactors) return `第 ${i + 1} 行未选择监测因子`
    if (!r.method) return '请选择实际检测方法'
    if (valueRequired && r.measurementValue1.trim() === '' && r.measurementValue2.trim() === '') return `第 ${i + 1} 行未填写实测值`
  }
  const seen = new Set<string>()
  for (const r of rows) {
    if (seen.has(r.monitoringFactors)) return '存在重复的监测因子'
    seen.add(r.monitoringFactors)
  }
  return null
}

/** The save answer must name the record and its version, else its result is unknown. */
export function savedReceipt(data: unknown): { id: number; version: number } | null {
  const d = (data ?? {}) as Loose
  const id = Number(d.id)
  const version = Number(d.version)
  if (!Number.isSafeInteger(id) || id <= 0 || !Number.isSafeInteger(version) || version < 0) return null
  return { id, version }
}

export type ReviewAction = 'edit' | 'submit' | 'approve' | 'reject' | 'recall' | 'correct' | 'approveCorrection' | 'rejectCorrection'

/** What the user may do with a record, by its state and the user's role. */
export function reviewActions(record: Loose, user: { userCode: string; realName: string; permissions: readonly string[] }): ReviewAction[] {
  const status = record.ledgerStatus
  const mine = record.operator === user.realName || record.operatorCode === user.userCode
  const reviewer = user.permissions.includes('LAB_MEASURE:approve')
  const out: ReviewAction[] = []
  if (status === 'DRAFT' || status === 'REJECTED') out.push('edit', 'submit')
  if (status === 'IN_APPROVAL' && reviewer && !mine) out.push('approve', 'reject')
  if (status === 'IN_APPROVAL' && mine) out.push('recall')
  const correcting = correctionRunning(record)
  if (status === 'APPROVED' && !correcting) out.push('correct')
  if (status === 'APPROVED' && correcting && reviewer && !mine) out.push('approveCorrection', 'rejectCorrection')
  return out
}

/** An approved record whose correction awaits its review. */
export const correctionRunning = (r: Loose) => r.correctionId !== null && r.correctionId !== undefined && r.correctionId !== ''

/** The state shown in the list. */
export function recordStatusLabel(r: Loose): string {
  if (correctionRunning(r)) return '更正审批中'
  if (submissionPending(r)) return '审批提交待同步'
  return LEDGER_STATUSES[String(r.ledgerStatus)] ?? String(r.ledgerStatus ?? '')
}

/** Why a correction cannot be sent, or null. */
export function correctionProblem(reason: string, version: unknown): string | null {
  if (!reason.trim()) return '请填写更正原因'
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) return '缺少当前版本，请重新打开记录'
  return null
}

/** A submission that has its key but no approval yet. */
export const submissionPending = (r: Loose) => !!r.approvalSubmissionKey && !r.approvalId

export type ReceiptWait = 'received' | 'timeout' | 'failed'

export interface ReceiptWaitOptions {
  lookup: () => Promise<Loose | null>
  sleep: (ms: number) => Promise<void>
  now: () => number
  intervalMs?: number
  limitMs?: number
  /** stop early (the page closed or the user changed) */
  cancelled?: () => boolean
}

const notYet = (e: unknown) => {
  const f = (e ?? {}) as { code?: unknown; status?: unknown }
  return f.code === 701 || f.code === 404 || f.status === 404
}

/** Asks the laboratory view until the sample shows it was received; 701 and 404 mean "not yet". */
export async function waitForReceipt(o: ReceiptWaitOptions): Promise<ReceiptWait> {
  const interval = o.intervalMs ?? 1500
  const limit = o.limitMs ?? 30_000
  const start = o.now()
  for (;;) {
    if (o.cancelled?.()) return 'failed'
    try {
      const view = await o.lookup()
      if (view && view.receivedAt) return 'received'
    } catch (e) {
      if (!notYet(e)) return 'failed'
    }
    if (o.now() - start + interval > limit) return 'timeout'
    await o.sleep(interval)
  }
}

/** Why a retention cannot be registered, or null; `deadline` is epoch ms or null. */
export function retainProblem(location: string, deadline: number | null, now: number): string | null {
  if (!location.trim() || location.length > 200) return '请填写实际留样位置'
  if (deadline !== null && deadline <= now) return '截止时间必须晚于当前时间'
  return null
}

export function disposeProblem(reason: string): string | null {
  const t = reason.trim()
  return t.length < 1 || t.length > 500 ? '请填写 1～500 字的处置原因' : null
}
