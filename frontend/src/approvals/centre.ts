// The unified approval centre's rules: filters, action bodies and the free request.

export interface CentreFilters {
  businessType: string
  status: string
  /** [from, to] as "YYYY-MM-DD" */
  range: [string, string] | null
}

export function filterParams(f: CentreFilters): Record<string, unknown> {
  const p: Record<string, unknown> = {}
  if (f.businessType) p.businessType = f.businessType
  if (f.status) p.status = f.status
  if (f.range?.[0] && f.range?.[1]) {
    p.startTime = `${f.range[0]} 00:00:00`
    p.endTime = `${f.range[1]} 23:59:59`
  }
  return p
}

export interface Operator {
  userCode?: unknown
  userName?: unknown
  realName?: unknown
}

/**
 * The body of an action of the centre. A ledger approval is acted on only with the action
 * context of this approval, which must carry its submission key and version.
 */
export function actionBody(approval: { approvalId: string; businessType: string }, context: Record<string, unknown> | null, user: Operator, comment: string): Record<string, unknown> | string {
  const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
  const body: Record<string, unknown> = { operator: text(user.userCode) || text(user.userName), operatorName: text(user.realName) || text(user.userName), comment }
  if (approval.businessType !== 'LEDGER') return body
  if (!context || context.approvalId !== approval.approvalId) return '审批上下文不一致，请刷新后核对'
  const version = context.version
  if (!text(context.submissionKey) || typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) return '台账审批缺少提交批次或版本，请先核对历史数据'
  return { ...body, submissionKey: context.submissionKey, expectedVersion: version }
}

export const FREE_TYPES = [
  { value: 'LEDGER_RECORD', label: '台账记录审批' },
  { value: 'MAINTENANCE_RECORD', label: '维护记录审批' },
  { value: 'CALIBRATION_RECORD', label: '校准记录审批' },
  { value: 'VERIFICATION_RECORD', label: '核查记录审批' },
  { value: 'COMPARISON_RECORD', label: '比对记录审批' },
  { value: 'REAGENT_RECORD', label: '试剂记录审批' },
  { value: 'CONSUMABLE_RECORD', label: '耗材记录审批' },
  { value: 'EXCEPTION_RECORD', label: '异常记录审批' },
] as const
export const FREE_MODES = [
  { value: 'SINGLE', label: '单人审批' },
  { value: 'MULTI', label: '多人审批' },
  { value: 'SEQUENCE', label: '顺序审批' },
  { value: 'CONCURRENT', label: '会签审批' },
] as const
export const FREE_APPROVERS = [
  { value: 'admin', label: '系统管理员' },
  { value: 'operations_manager', label: '运营主管' },
  { value: 'tech_manager', label: '技术主管' },
  { value: 'quality_manager', label: '质量主管' },
] as const

export interface FreeRequest {
  businessType: string
  approvalTitle: string
  approvalDescription: string
  stationCode: string
  approvalMode: string
  approvers: string[]
  deadlineHours: number
  attachments: string[]
}

/** The first problem of a free request, or "". */
export function freeRequestProblem(r: FreeRequest): string {
  if (!r.businessType) return '请选择业务类型'
  const title = [...r.approvalTitle.trim()].length
  if (title < 5 || title > 100) return '标题长度为5到100个字符'
  const text = [...r.approvalDescription.trim()].length
  if (text < 10 || text > 500) return '申请说明长度为10到500个字符'
  if (!r.stationCode) return '请选择站点'
  if (r.approvalMode !== 'AUTO' && r.approvers.length === 0) return '请选择审批人'
  if (!Number.isInteger(r.deadlineHours) || r.deadlineHours < 1 || r.deadlineHours > 168) return '审批时限为1到168小时'
  if (r.attachments.length > 5) return '最多上传5个附件'
  return ''
}

const ATTACHMENT_TYPES = /\.(jpe?g|png|pdf|docx?)$/i

/** An attachment of a free request: jpg, png, pdf, doc, docx, at most 10 MB. */
export function attachmentProblem(file: { name: string; size: number }): string {
  if (!ATTACHMENT_TYPES.test(file.name)) return '文件格式不支持！'
  if (file.size > 10 * 1024 * 1024) return '文件大小不能超过10MB！'
  return ''
}

export function freeRequestBody(r: FreeRequest, user: { id?: unknown; realName?: unknown; userName?: unknown }, now: number): Record<string, unknown> {
  return {
    ...r,
    approvalTitle: r.approvalTitle.trim(),
    approvalDescription: r.approvalDescription.trim(),
    businessId: `${r.businessType}-${r.stationCode}-${now}`,
    sourceService: 'corvane-operations',
    submitterId: user.id,
    submitterName: (typeof user.realName === 'string' && user.realName) || user.userName || '',
  }
}
