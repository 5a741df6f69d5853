// What the inspection ledger shows of a record: figures, labels, result words and the approval
// actions the report offers.
import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'

type Tone = 'success' | 'warning' | 'danger' | 'info'
export interface Label {
  text: string
  tone: Tone
}

interface Counts {
  passedCheckCount?: unknown
  abnormalCheckCount?: unknown
  approvalState?: unknown
}
const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0)

/** Rows with a passed or abnormal item count: passed ÷ (passed + abnormal) × 100, averaged, one decimal. */
export function averagePassRate(rows: readonly Counts[]): number {
  const rates = rows
    .map((r) => [count(r.passedCheckCount), count(r.abnormalCheckCount)] as const)
    .filter(([p, a]) => p + a > 0)
    .map(([p, a]) => (p / (p + a)) * 100)
  if (!rates.length) return 0
  return Math.round((rates.reduce((s, x) => s + x, 0) / rates.length) * 10) / 10
}

/** Figures over the rows of the current page only. */
export function pageMetrics(rows: readonly Counts[]) {
  return {
    abnormal: rows.reduce((s, r) => s + count(r.abnormalCheckCount), 0),
    inApproval: rows.filter((r) => r.approvalState === 'IN_APPROVAL').length,
    approved: rows.filter((r) => r.approvalState === 'APPROVED').length,
    passRate: averagePassRate(rows),
  }
}

const UNFINISHED: Record<string, Label> = {
  WAIT_START: { text: '待执行', tone: 'info' },
  RUNNING: { text: '进行中', tone: 'warning' },
  RETURNED: { text: '待重新执行', tone: 'info' },
  TIMEOUT: { text: '已逾期，待完成', tone: 'danger' },
  CANCELLED: { text: '已取消', tone: 'info' },
  SUSPENDED: { text: '已挂起', tone: 'info' },
  FINISHED: { text: '完成时间待核实', tone: 'info' },
}

const present = (v: unknown) => v !== null && v !== undefined && v !== ''

export function completionLabel(r: { finishedAt?: unknown; flowStatus?: unknown; overdueAt?: unknown }): Label {
  const finished = present(r.finishedAt) && (r.flowStatus === 'FINISHED' || r.flowStatus === 'TIMEOUT')
  if (finished) return r.flowStatus === 'TIMEOUT' || present(r.overdueAt) ? { text: '逾期完成', tone: 'warning' } : { text: '已完成', tone: 'success' }
  const s = typeof r.flowStatus === 'string' ? r.flowStatus : ''
  return UNFINISHED[s] ?? { text: s || '—', tone: 'info' }
}

const APPROVAL: Record<string, Label> = {
  NONE: { text: '无需审批', tone: 'info' },
  PENDING: { text: '待审批', tone: 'info' },
  IN_APPROVAL: { text: '审批中', tone: 'warning' },
  APPROVED: { text: '已通过', tone: 'success' },
  REJECTED: { text: '已驳回', tone: 'danger' },
  WITHDRAWN: { text: '已撤回', tone: 'info' },
  CANCELLED: { text: '已取消', tone: 'info' },
}

export function approvalLabel(state: unknown, where: 'list' | 'report'): Label {
  const known = APPROVAL[String(state)]
  if (known) return known
  if (!present(state)) return { text: where === 'list' ? '—' : '未提交', tone: 'info' }
  return { text: String(state), tone: 'info' }
}

const SUBMITTABLE = new Set(['NONE', 'REJECTED', 'WITHDRAWN', 'CANCELLED'])

/** Submission: the current execution of a finished work order, not yet (or no longer) in approval. */
export function canSubmitApproval(r: { isCurrentRound?: unknown; flowStatus?: unknown; finishedAt?: unknown; approvalState?: unknown }): boolean {
  const finished = present(r.finishedAt) && (r.flowStatus === 'FINISHED' || r.flowStatus === 'TIMEOUT')
  return r.isCurrentRound === true && finished && (!present(r.approvalState) || SUBMITTABLE.has(String(r.approvalState)))
}

export function canRecallApproval(r: { isCurrentRound?: unknown; approvalState?: unknown }): boolean {
  return r.isCurrentRound === true && r.approvalState === 'IN_APPROVAL'
}

const RESULT_WORDS: Record<string, [string, string]> = {
  J_NORMAL_ABNORMAL: ['正常', '异常'],
  J_PASS_FAIL: ['通过', '不通过'],
  J_QUALIFIED: ['合格', '不合格'],
  J_COMPLIANT_NONCOMPLIANT: ['合规', '不合规'],
  J_YES_NO: ['是', '否'],
  J_ENABLED: ['启用', '禁用'],
  J_ONLINE: ['在线', '离线'],
  J_MATCH: ['匹配', '不匹配'],
  J_SUCCESS: ['成功', '失败'],
  J_VALID: ['有效', '无效'],
  J_EXIST: ['存在', '不存在'],
  J_HAVE: ['有', '无'],
}

/** `NORMAL` is the value 1 and `ABNORMAL` 0; anything else has no value. */
export function resultValue(state: unknown): 1 | 0 | null {
  if (state === 1 || state === '1' || state === 'NORMAL') return 1
  if (state === 0 || state === '0' || state === 'ABNORMAL') return 0
  return null
}

export function resultWord(resultType: unknown, state: unknown): Label | null {
  const v = resultValue(state)
  const words = RESULT_WORDS[String(resultType)] ?? RESULT_WORDS.J_NORMAL_ABNORMAL
  if (v === 1) return { text: words[0], tone: 'success' }
  if (v === 0) return { text: words[1], tone: 'danger' }
  return present(state) ? { text: String(state), tone: 'info' } : null
}

export function itemCounts(items: readonly { resultState?: unknown }[]) {
  const values = items.map((i) => resultValue(i.resultState))
  return { normal: values.filter((v) => v === 1).length, abnormal: values.filter((v) => v === 0).length, unrecorded: values.filter((v) => v === null).length }
}

export const ITEM_STATUS: Record<string, string> = { WAIT: '待处理', RUNNING: '进行中', DONE: '已完成' }

/** The record number the report is opened for: `id` trimmed, the first one when repeated. */
export function recordNumberOf(query: unknown): string {
  const v = Array.isArray(query) ? query[0] : query
  return typeof v === 'string' ? v.trim() : ''
}

/** Year, month, day, hour and minute of a completion time. */
export function finishedText(value: unknown): string {
  const ms = parseBeijingTime(value)
  return ms === null ? (typeof value === 'string' && value ? value : '—') : formatBeijing(ms).slice(0, 16)
}

export const MONTHLY_SHEET_MISSING = '请选择站点和月份'
export function monthlySheetProblem(stationCode: string, month: string): string {
  return stationCode && /^\d{4}-\d{2}$/.test(month) ? '' : MONTHLY_SHEET_MISSING
}

// work-order kinds as the work orders name them
const FLOW_KINDS: Record<string, string> = {
  TREATMENT_INSPECTION: '污水处理巡检', DAILY_OPS: '站点日检查', STATION_INSPECTION: '站点巡检', PERIODIC_OPS: '周期运维', MONTHLY_OPS: '月度运维',
  QUARTERLY_OPS: '季度运维', YEARLY_OPS: '年度运维', EXCEPTION_HANDLE: '异常处理', MANUAL_WORK: '手动工作', PERIODIC_TASK: '历史周期',
}
export const flowKindLabel = (kind: unknown) => FLOW_KINDS[String(kind)] ?? (typeof kind === 'string' && kind ? kind : '—')
