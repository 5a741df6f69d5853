// Online and laboratory candidates in one row form for the import table.

export interface CandidateRow {
  id: string
  pointCode: string
  deviceCode: string
  factorCode: string
  value: number | null
  unit: string
  observedAt: string
  mnNumber: string
  qualityFlag: string
  alreadyImported: boolean
  importedRecordId: string | number | null
  eligible: boolean
  reason: string
}

type Obj = Record<string, unknown>
const str = (v: unknown) => (v == null ? '' : String(v))

export function normaliseCandidate(raw: Obj, lab: boolean): CandidateRow {
  const alreadyImported = raw.alreadyImported === true
  const value = typeof raw.value === 'number' && Number.isFinite(raw.value) ? raw.value : null
  return {
    id: str(raw.candidateId),
    pointCode: str(raw.pointCode),
    deviceCode: str(raw.deviceCode),
    factorCode: str(raw.factorCode),
    value,
    unit: str(raw.unit),
    observedAt: str(raw.measuredAt ?? raw.dataTime),
    mnNumber: lab ? str(raw.recordNumber) : str(raw.mn),
    qualityFlag: lab ? '已批准结果 v' + str(raw.resultVersion) : str(raw.flag),
    alreadyImported,
    importedRecordId: (raw.importedRecordId as string | number | null) ?? null,
    eligible: raw.manualEligible === true && !alreadyImported,
    reason: lab ? str(raw.ineligibleReason ?? raw.method) : str(raw.qualityReason),
  }
}
