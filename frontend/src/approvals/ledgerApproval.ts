// The ledger approval procedure's rules: which stage a record is at, what an answer must show
// before it is believed, and what the user is told.
import { categoryWord } from './ledgerStatus'

/** The ledger record as a list shows it, in the words of the approval calls. */
export interface LedgerRef {
  id: unknown
  recordNumber: string
  stationCode: string
  deviceName?: string | null
  deviceCode?: string | null
  ledgerStatus: string
  version: unknown
  approvalId?: string | null
  submissionKey?: string | null
}

export type ApprovalAction = 'approve' | 'reject' | 'recall'

/** Statuses a ledger may show after a submission or a decision. */
export const AFTER_SUBMIT = ['IN_REVIEW', 'IN_APPROVAL', 'REVIEWED', 'APPROVED', 'REJECTED', 'WITHDRAWN'] as const
const ACTION_STATUSES: Record<ApprovalAction, readonly string[]> = {
  approve: ['IN_REVIEW', 'IN_APPROVAL', 'APPROVED'],
  reject: ['REJECTED'],
  recall: ['WITHDRAWN'],
}

export const CHANGED_IDENTITY = '页面、记录或登录身份已变化'
export const SUBMIT_RECEIPT_INCOMPLETE = '审批提交回执不完整，请刷新核对原记录'
export const UNCONFIRMED = '操作未确认，请刷新核对原记录后重试'
export const RELOAD_FAILED = '操作已确认，列表刷新失败，请手动刷新'

const isText = (v: unknown): v is string => typeof v === 'string'
const filled = (v: unknown): v is string => typeof v === 'string' && v.trim() !== ''
const obj = (v: unknown): Record<string, unknown> => (typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {})

/** Labels of the two stages: a record in IN_APPROVAL is at the approval stage, otherwise review. */
export function stageOf(record: Pick<LedgerRef, 'ledgerStatus'>) {
  return record.ledgerStatus === 'IN_APPROVAL'
    ? { approve: '审批通过', reject: '审批拒绝', comment: '审批意见', defaultComment: '批准' }
    : { approve: '审核通过', reject: '审核拒绝', comment: '审核意见', defaultComment: '审核通过' }
}

export function approvalTitle(category: string, record: Pick<LedgerRef, 'deviceName' | 'deviceCode'>): string {
  return `${categoryWord(category)}记录审批 - ${record.deviceName || record.deviceCode || ''}`
}

/** A record without number or station cannot be named to the approval service. */
export function refProblem(record: Partial<LedgerRef>): string {
  return filled(record.recordNumber) && filled(record.stationCode) ? '' : '台账编号或站点不完整，请刷新核对'
}

export interface SubmitReceipt {
  ledgerStatus: string
  submissionKey: string
  approvalId: string
  submissionPending: boolean
}

export function submitReceipt(data: unknown): SubmitReceipt | null {
  const a = obj(data)
  if (!AFTER_SUBMIT.includes(a.ledgerStatus as never) || !filled(a.submissionKey) || !isText(a.approvalId) || typeof a.submissionPending !== 'boolean') return null
  return { ledgerStatus: a.ledgerStatus as string, submissionKey: a.submissionKey, approvalId: a.approvalId, submissionPending: a.submissionPending }
}

export function submitMessage(r: SubmitReceipt): string {
  if (r.submissionPending) return '提交申请已保存，正在同步审批'
  switch (r.ledgerStatus) {
    case 'APPROVED': return '审批已通过'
    case 'REVIEWED': return '审核已通过'
    case 'REJECTED': return '原申请已被驳回，请核对记录'
    case 'WITHDRAWN': return '原申请已撤回，请核对记录'
    default: return '提交审核成功'
  }
}

export interface ApprovalContext {
  approvalId: string
  submissionKey: string
  version: number
}

/** The approval context must belong to this record and still be open; else a message. */
export function checkContext(data: unknown, record: LedgerRef, category: string): ApprovalContext | string {
  const c = obj(data)
  const version = c.version
  const ok = filled(c.approvalId) && filled(c.submissionKey) && typeof version === 'number' && Number.isSafeInteger(version) && version >= 0 &&
    c.businessId === record.recordNumber && c.businessType === 'LEDGER' && c.ledgerCategory === category && ['PENDING', 'IN_REVIEW', 'IN_APPROVAL'].includes(c.status as string)
  if (!ok) return '审批上下文缺失或绑定已变化，请刷新核对'
  if ((filled(record.submissionKey) && record.submissionKey !== c.submissionKey) || (filled(record.approvalId) && record.approvalId !== c.approvalId)) return '审批批次已变化，请刷新核对后再操作'
  return { approvalId: c.approvalId as string, submissionKey: c.submissionKey as string, version: version as number }
}

export interface DecisionReceipt {
  ledgerStatus: string
  approvalStatus: string
  synchronizationPending: boolean
}

export function decisionReceipt(data: unknown, action: ApprovalAction): DecisionReceipt | null {
  const a = obj(data)
  if (!AFTER_SUBMIT.includes(a.ledgerStatus as never) || !ACTION_STATUSES[action].includes(a.approvalStatus as string) || typeof a.synchronizationPending !== 'boolean') return null
  return { ledgerStatus: a.ledgerStatus as string, approvalStatus: a.approvalStatus as string, synchronizationPending: a.synchronizationPending }
}

export function decisionMessage(r: DecisionReceipt, actionLabel: string): string {
  if (r.synchronizationPending) return `${actionLabel}已执行，台账状态正在同步`
  if (r.ledgerStatus === 'IN_REVIEW' || r.ledgerStatus === 'IN_APPROVAL') return '当前步骤已处理，后续审批尚未完成'
  return `${actionLabel}已确认`
}

/** A submission still being synchronised (in review without an approval) is cancelled, not recalled. */
export function recallCancelsPending(record: Pick<LedgerRef, 'ledgerStatus' | 'approvalId'>): boolean {
  return record.ledgerStatus === 'IN_REVIEW' && !filled(record.approvalId)
}

export const CANCEL_PENDING_QUESTION = '该申请尚未同步完成。确认撤销本次提交并恢复台账状态吗？已开始同步的申请需要稍后通过撤回处理。'

export function cancelReceiptOk(data: unknown, submissionKey: string): boolean {
  const a = obj(data)
  return a.cancelled === true && a.submissionKey === submissionKey && a.submissionPending === false && a.approvalId === '' && ['COMPLETED', 'REVIEWED', 'APPROVED'].includes(a.ledgerStatus as string)
}

/**
 * The current submission read before a cancel without a known key: it must be this record's,
 * and a pending one is cancelled only when the server says it can be.
 */
export function submissionToCancel(data: unknown, record: LedgerRef, category: string): { submissionKey: string } | string {
  const s = obj(data)
  if (s.businessId !== record.recordNumber || s.ledgerCategory !== category || s.stationCode !== record.stationCode || s.version !== record.version || s.ledgerStatus !== record.ledgerStatus) {
    return '审批批次已变化，请刷新核对后再操作'
  }
  if (s.submissionPending === true && s.canCancelPending !== true) return '申请尚未同步确认，暂不能安全撤销，请稍后刷新核对'
  if (!filled(s.submissionKey)) return '审批上下文缺失或绑定已变化，请刷新核对'
  return { submissionKey: s.submissionKey }
}

/** What an operation is bound to; an answer counts only while all of it is unchanged. */
export function recordSnapshot(record: LedgerRef & { deviceCode?: unknown }, category: string): string {
  return JSON.stringify([category, record.id, record.recordNumber, record.stationCode, record.deviceCode ?? '', record.version, record.ledgerStatus, record.approvalId ?? '', record.submissionKey ?? ''])
}
