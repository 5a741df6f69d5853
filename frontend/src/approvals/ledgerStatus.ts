// Ledger status in approval, shared by every ledger.

export type Tone = 'success' | 'warning' | 'danger' | 'info' | 'primary'

export const LEDGER_STATUSES: readonly { value: string; label: string; description: string }[] = [
  { value: 'DRAFT', label: '草稿', description: '填写中，未提交' },
  { value: 'COMPLETED', label: '已完成', description: '填写完成，待提交审批' },
  { value: 'PENDING', label: '待审批', description: '申请等待审批' },
  { value: 'IN_REVIEW', label: '审核中', description: '申请正在审核中' },
  { value: 'IN_APPROVAL', label: '审批中', description: '申请正在审批流程中' },
  { value: 'REVIEWED', label: '已审核', description: '申请已审核通过' },
  { value: 'APPROVED', label: '已审批', description: '申请已审批通过' },
  { value: 'REJECTED', label: '已驳回', description: '申请被审批驳回' },
  { value: 'WITHDRAWN', label: '已撤回', description: '申请人已撤回申请' },
  { value: 'CANCELLED', label: '已取消', description: '申请已被取消' },
  { value: 'VOID', label: '已作废', description: '已通过的记录被作废' },
  { value: 'NONE', label: '无需审批', description: '该业务类型无需审批' },
]

export function ledgerStatusLabel(status: unknown): string {
  return LEDGER_STATUSES.find((s) => s.value === status)?.label ?? (typeof status === 'string' && status ? status : '草稿')
}

export function ledgerStatusTone(status: unknown): Tone {
  if (status === 'REVIEWED' || status === 'APPROVED') return 'success'
  if (status === 'REJECTED') return 'danger'
  if (status === 'WITHDRAWN' || status === 'IN_REVIEW' || status === 'IN_APPROVAL') return 'warning'
  return 'info'
}

/** Statuses from which a record may be submitted (again). */
export function canSubmitLedger(status: unknown): boolean {
  return status === 'DRAFT' || status === 'COMPLETED' || status === 'REJECTED'
}

export const LEDGER_CATEGORY_WORDS: Readonly<Record<string, string>> = {
  TREATMENT_OPERATION: '污水运行', WATER_QUALITY: '水质测量', SHIFT_HANDOVER: '交接班', EXCEPTION: '异常', CALIBRATION: '校准', VERIFICATION: '核查',
  METROLOGY_VERIFICATION: '计量检定', COMPARISON: '比对', MAINTENANCE: '维护', DEVICE_PARAMETER_CHANGE: '参数修改', CONSUMABLE: '耗材', REAGENT: '试剂',
  STANDARD_REPLACEMENT: '标准物质',
}

export function categoryWord(category: unknown): string {
  return (typeof category === 'string' && LEDGER_CATEGORY_WORDS[category]) || '台账'
}
