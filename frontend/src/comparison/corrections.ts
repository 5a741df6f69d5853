// Which comparison records are corrected through the approval service and which are edited
// directly, and what a correction's receipt must show.

export const CORRECTION_MESSAGES = Object.freeze({
  notAllowed: '当前记录状态不允许更正，请刷新列表',
  draftOnly: '仅草稿可直接编辑，请刷新列表',
  prompt: '请填写更正原因',
  title: '申请更正',
})

/** A filed correction leaves the record in review. */
export const CORRECTION_RECEIPT_STATUS = 'IN_REVIEW'

/** Null when the record may be corrected; else the refusal. */
export function correctionRefusal(record: { ledgerStatus?: unknown } | null): string | null {
  return record && (record.ledgerStatus === 'APPROVED' || record.ledgerStatus === 'REJECTED') ? null : CORRECTION_MESSAGES.notAllowed
}

/** Null when the record may be saved as it stands (a new record or a draft); else the refusal. */
export function directEditRefusal(record: { ledgerStatus?: unknown } | null): string | null {
  return !record || record.ledgerStatus === 'DRAFT' ? null : CORRECTION_MESSAGES.draftOnly
}
