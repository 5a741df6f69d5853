// The approval centre's words: business types, statuses, priorities, history actions, modes.
import type { Tone } from './ledgerStatus'

const RECORD_TYPES: Record<string, string> = {
  EXCEPTION_RECORD: '异常记录', CALIBRATION_RECORD: '校准记录', VERIFICATION_RECORD: '核查记录', COMPARISON_RECORD: '比对记录',
  MAINTENANCE_RECORD: '维护记录', REAGENT_RECORD: '试剂记录', CONSUMABLE_RECORD: '耗材记录',
}
const LIST_TYPES: Record<string, string> = {
  TASK_EXECUTION: '检查项巡检', TASK_PLAN: '历史巡检计划', TASK_CHANGE: '巡检变更', INSPECTION_REPORT: '巡检报告', MAINTENANCE_REPORT: '维护报告',
  INSPECTION_RECORD: '巡检记录', LEDGER: '台账审核', LEDGER_RECORD: '台账记录', ...RECORD_TYPES,
}
const DETAIL_TYPES: Record<string, string> = {
  ...LIST_TYPES, TASK_EXECUTION: '巡检审批', TASK_PLAN: '历史巡检计划审批', TASK_CHANGE: '巡检变更审批',
}

export const businessTypeLabel = (t: unknown) => (typeof t === 'string' && LIST_TYPES[t]) || String(t ?? '')
export const businessTypeDetailLabel = (t: unknown) => (typeof t === 'string' && DETAIL_TYPES[t]) || String(t ?? '')
export const BUSINESS_TYPE_FILTER = Object.entries(LIST_TYPES).map(([value, label]) => ({ value, label }))

const CENTRE_STATUSES: Record<string, string> = {
  DRAFT: '草稿', SUBMITTED: '已提交', IN_REVIEW: '审核中', IN_APPROVAL: '审批中', APPROVED: '已审批', REJECTED: '已驳回', WITHDRAWN: '已撤回',
  CANCELLED: '已取消', REVIEWED: '已审核',
}
export const centreStatusLabel = (s: unknown) => (typeof s === 'string' && (CENTRE_STATUSES[s] ?? (s === 'PENDING' ? '待审批' : s))) || ''
export const CENTRE_STATUS_FILTER = Object.entries(CENTRE_STATUSES).map(([value, label]) => ({ value, label }))
/** The detail dialog's own words for two statuses. */
export const detailStatusLabel = (s: unknown) => (s === 'PENDING' ? '待审批' : s === 'APPROVED' ? '已通过' : centreStatusLabel(s))

export function statusTone(s: unknown): Tone {
  if (s === 'APPROVED' || s === 'REVIEWED') return 'success'
  if (s === 'REJECTED') return 'danger'
  if (s === 'PENDING' || s === 'IN_REVIEW' || s === 'IN_APPROVAL' || s === 'SUBMITTED') return 'warning'
  return 'info'
}

const PRIORITIES: Record<string, { label: string; tone: Tone | '' }> = {
  URGENT: { label: '紧急', tone: 'danger' }, HIGH: { label: '高', tone: 'warning' }, NORMAL: { label: '普通', tone: '' }, LOW: { label: '低', tone: 'info' },
}
export const priorityOf = (p: unknown) => (typeof p === 'string' && PRIORITIES[p]) || { label: String(p ?? ''), tone: '' as const }

const ACTIONS: Record<string, string> = {
  SUBMIT: '提交申请', APPROVE: '审批通过', REJECT: '审批驳回', WITHDRAW: '撤回申请', CANCEL: '取消审批', DELEGATE: '转办', ADD_APPROVERS: '添加审批人',
  STEP_CHANGED: '步骤变更', COMPLETED: '流程完成', AUTO_APPROVE: '自动通过', AUTO_REJECT: '自动驳回',
}
export const historyActionLabel = (a: unknown) => (typeof a === 'string' && ACTIONS[a]) || String(a ?? '')

const MODES: Record<string, string> = {
  SINGLE: '单步', SEQUENCE: '顺序', CONCURRENT: '并行', CONDITIONAL: '条件', OR_SIGN: '或签', AND_SIGN: '会签', RATIO_SIGN: '比例签',
}
/** Step and sign modes, upper- or lower-case. */
export const modeLabel = (m: unknown) => (typeof m === 'string' && MODES[m.toUpperCase()]) || String(m ?? '')
