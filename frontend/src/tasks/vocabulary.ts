// The words of work orders, their items and the ledgers items link to.
export type Tone = 'success' | 'warning' | 'danger' | 'info' | 'primary'

export const FLOW_STATUS: Readonly<Record<string, string>> = {
  WAIT_START: '待启动', RUNNING: '执行中', FINISHED: '已完成', TIMEOUT: '已超期', CANCELLED: '已取消', RETURNED: '已退回', SUSPENDED: '已挂起',
}
export const FLOW_TYPE: Readonly<Record<string, string>> = {
  TREATMENT_INSPECTION: '污水处理巡检', DAILY_OPS: '站点日检查', STATION_INSPECTION: '站点巡检', PERIODIC_OPS: '周期运维', MONTHLY_OPS: '月度运维',
  QUARTERLY_OPS: '季度运维', YEARLY_OPS: '年度运维', EXCEPTION_HANDLE: '异常处理', MANUAL_WORK: '手动工作', PERIODIC_TASK: '历史周期',
}
const APPROVAL: Readonly<Record<string, { label: string; tone: Tone }>> = {
  IN_APPROVAL: { label: '审批中', tone: 'warning' }, APPROVED: { label: '已通过', tone: 'success' }, REJECTED: { label: '已驳回', tone: 'danger' },
  WITHDRAWN: { label: '已撤回', tone: 'info' }, CANCELLED: { label: '已取消', tone: 'info' },
}
export const approvalOf = (state: unknown) => (typeof state === 'string' && APPROVAL[state]) || { label: '未提交', tone: 'info' as Tone }
export const MAINTENANCE: Readonly<Record<string, string>> = { MAINTENANCE: '维护中', MANUAL_MONITORING: '人工监测（超6h）' }

export const flowStatusLabel = (s: unknown) => (typeof s === 'string' && FLOW_STATUS[s]) || String(s ?? '')
export const flowTypeLabel = (t: unknown) => (typeof t === 'string' && FLOW_TYPE[t]) || String(t ?? '')

/** The server's item status in the dialog's own terms. */
export type ItemStatus = 'PENDING' | 'IN_PROGRESS' | 'COMPLETED' | 'SKIPPED'
export function itemStatusOf(status: unknown): ItemStatus {
  if (status === 'DONE' || status === 'COMPLETED') return 'COMPLETED'
  if (status === 'SKIPPED') return 'SKIPPED'
  if (status === 'RUNNING' || status === 'IN_PROGRESS') return 'IN_PROGRESS'
  return 'PENDING'
}
export const ITEM_STATUS_LABEL: Readonly<Record<ItemStatus, string>> = { PENDING: '待处理', IN_PROGRESS: '进行中', COMPLETED: '已完成', SKIPPED: '已跳过' }

const RESULT_WORDS: Readonly<Record<string, readonly [string, string]>> = {
  BOOLEAN: ['完成', '未完成'], J_BOOLEAN: ['是', '否'], J_NORMAL_ABNORMAL: ['正常', '异常'], N_NUMERIC: ['合格', '不合格'], J_PASS_FAIL: ['通过', '不通过'],
  J_QUALIFIED: ['合格', '不合格'], J_COMPLIANT_NONCOMPLIANT: ['合规', '不合规'], J_YES_NO: ['是', '否'], J_ENABLED: ['启用', '禁用'], J_ONLINE: ['在线', '离线'],
  J_MATCH: ['匹配', '不匹配'], J_SUCCESS: ['成功', '失败'], J_VALID: ['有效', '无效'], J_EXIST: ['存在', '不存在'], J_HAVE: ['有', '无'],
}
/** The positive and negative words of a result type (unknown types read as normal/abnormal). */
export function resultWords(resultType: unknown, resultMeaning?: unknown): readonly [string, string] {
  if (resultMeaning === 'COMPLETION' || resultType === 'BOOLEAN') return ['已记录', '未完成']
  return (typeof resultType === 'string' && RESULT_WORDS[resultType]) || RESULT_WORDS.J_NORMAL_ABNORMAL
}
export const isNumericItem = (resultType: unknown) => resultType === 'N_NUMERIC'

/** What an item's result shows: its word, "已完成" for a completed item without a value, else "待填写". */
export function resultText(item: { resultType?: unknown; resultMeaning?: unknown; resultState?: unknown; status?: unknown }): string {
  const [yes, no] = resultWords(item.resultType, item.resultMeaning)
  const state = item.resultState
  if (state === 1 || state === 'NORMAL') return yes
  if (state === 0 || state === 'ABNORMAL') return no
  return itemStatusOf(item.status) === 'COMPLETED' ? '已完成' : '待填写'
}

export const RECORD_TYPES: Readonly<Record<string, string>> = {
  TREATMENT_ITEM: '污水运行明细', TREATMENT_OPERATION: '污水运行台账', WATER_QUALITY: '水质测量', SHIFT_HANDOVER: '交接班', calibration: '校准记录',
  metrology_verification: '计量检定记录', verification: '核查记录', repair: '维修记录', exception: '异常记录', consumable_replacement: '耗材更换记录',
  reagent_replacement: '试剂更换记录', standard_replacement: '标物更换记录',
}
export const recordTypeLabel = (t: unknown) => (typeof t === 'string' && RECORD_TYPES[t]) || String(t ?? '')
