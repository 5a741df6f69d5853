// Which record actions the comparison list offers, and the words they use.

export type RecordAction = 'complete-station' | 'confirm-screening' | 'reference-device-reset' | 'recalculate' | 'auto-match-lab' | 'confirm-lab-data'

interface ActionRecord {
  ledgerStatus: string
  labResultPending?: unknown
}

export const RESET_QUESTION = '确认更换比对装置？将重置旧输入。'
export const RESET_REFUSED = '仅草稿允许更换装置；已批准记录请走更正流程'

/** Field work and the reference device change only while the record is a draft; laboratory steps while a result is pending. */
export function offeredActions(record: ActionRecord): RecordAction[] {
  const out: RecordAction[] = []
  if (record.ledgerStatus === 'DRAFT') out.push('complete-station', 'confirm-screening', 'reference-device-reset', 'recalculate')
  if (record.labResultPending === true && record.ledgerStatus !== 'VOID') out.push('auto-match-lab', 'confirm-lab-data')
  return out
}

/** The refusal shown before asking; null when the device may be changed. */
export const referenceResetRefusal = (record: ActionRecord): string | null => (record.ledgerStatus === 'DRAFT' ? null : RESET_REFUSED)

const LAB_STATUS: Record<string, string> = { WAITING: '待实验室结果', MATCHED: '已匹配' }
export const labStatusLabel = (status: string | null | undefined): string => (status && LAB_STATUS[status]) || '状态未知'
