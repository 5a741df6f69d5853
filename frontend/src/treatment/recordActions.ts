// Which record actions a user may take on a treatment record.
import { isConfirmedRecord, statusOf, type RecordStatusView } from './vocabulary'

export type RecordAction = 'confirm' | 'submit' | 'handover-accept' | 'handover-recall' | 'void' | 'correct'

export const ACTION_LABELS: Record<RecordAction, string> = {
  confirm: '保存并确认完整',
  submit: '提交审核',
  'handover-accept': '本人接班确认',
  'handover-recall': '撤回交出确认并修改',
  void: '申请作废',
  correct: '建立更正版本',
}

/** Actions that need a reason. */
export const REASON_ACTIONS: readonly RecordAction[] = ['handover-recall', 'void']

export interface ActionRecord extends RecordStatusView {
  createdBy?: string | null
  handoverTo?: string | null
}

export const OPEN_STATUSES = ['DRAFT', 'REJECTED', 'WITHDRAWN']
const ARCHIVED = ['APPROVED', 'REVIEWED']

const filled = (v: unknown) => typeof v === 'string' && v.trim() !== ''

export function availableActions(r: ActionRecord, can: (permission: string) => boolean, userCode: string): RecordAction[] {
  const status = statusOf(r)
  const confirmed = isConfirmedRecord(r)
  const handoverOpen = r.kind === 'HANDOVER' && confirmed && !filled(r.acceptedBy) && status !== 'VOID'
  const out: RecordAction[] = []
  if (can('TREATMENT:CONFIRM') && !confirmed && OPEN_STATUSES.includes(status)) out.push('confirm')
  if (can('TREATMENT:SUBMIT') && ['CONFIRMED', 'COMPLETED'].includes(status) && (r.kind !== 'HANDOVER' || filled(r.acceptedBy))) out.push('submit')
  if (can('TREATMENT:ACCEPT') && handoverOpen && filled(userCode) && r.handoverTo === userCode) out.push('handover-accept')
  if (can('TREATMENT:CONFIRM') && handoverOpen && filled(userCode) && r.createdBy === userCode) out.push('handover-recall')
  if (can('TREATMENT:UPDATE') && ARCHIVED.includes(status)) out.push('void', 'correct')
  return out
}

/** Whether a record opened for editing may still change. */
export function isEditable(r: RecordStatusView, openedForEditing: boolean): boolean {
  return openedForEditing && OPEN_STATUSES.includes(statusOf(r)) && !isConfirmedRecord(r)
}
