// When a ledger record may still be written.

/**
 * Calibration, verification and exception records: in create mode, or while the ledger status
 * is DRAFT, REJECTED or WITHDRAWN. Content under approval (PENDING) or completed and waiting to
 * be submitted does not change; a correction starts from an approved record.
 */
export function ledgerEditable(creating: boolean, ledgerStatus: unknown): boolean {
  return creating || ledgerStatus === 'DRAFT' || ledgerStatus === 'REJECTED' || ledgerStatus === 'WITHDRAWN'
}

/** Repair records: a new record, or ledger DRAFT with the repair DRAFT, IN_PROGRESS or ON_HOLD. */
export function repairEditable(creating: boolean, ledgerStatus: unknown, repairStatus: unknown): boolean {
  if (creating) return true
  return ledgerStatus === 'DRAFT' && (repairStatus === 'DRAFT' || repairStatus === 'IN_PROGRESS' || repairStatus === 'ON_HOLD')
}

export const REPAIR_READ_ONLY_NOTICE = '当前记录只读；维修完成、验收与台账审核状态分别以实际记录为准。'
