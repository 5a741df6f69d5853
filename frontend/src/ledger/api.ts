// The calibration, verification, exception and repair ledgers of station-service.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'

export type LedgerStatus = string

/** What every ledger record carries for writing and approval. */
export interface LedgerRecordBase {
  id: number
  recordNumber: string
  ledgerStatus: LedgerStatus
  version: number
  entryMode: string | null
  approvalId: string | null
  submissionKey: string | null
  stationCode: string
  stationName: string | null
  deviceCode: string | null
  deviceName: string | null
}

export interface CalibrationRecord extends LedgerRecordBase {
  serialNumber: string | null
  systemDeviceCode: string | null
  deviceModel: string | null
  calibrationTime: string | null
  calibrationMethod: string | null
  calibrationType: string | null
  monitoringFactors: string | null
  factorName: string | null
  unit: string | null
  isPassed: boolean | null
  operator: string | null
  standardSubstance: string | null
  standardItemNumber: string | null
  zeroCalibrationParameter: number | null
  rangeCalibrationParameter: number | null
  zeroSignalValue: number | null
  rangeSignalValue: number | null
  calibrationSlope: number | null
  calibrationIntercept: number | null
  remarks: string | null
  attachments: string[] | null
}

export interface VerificationItem {
  id?: number
  verificationTime: string | null
  verificationParameter: number | null
  verificationValue: number | null
  verificationError: number | null
  relativeError: number | null
  allowableError: number | null
  errorType: string | null
  calculationError: string | null
  calculationSnapshot: string | null
  deviceResult: string | null
  isPassed: boolean | null
  unit: string | null
  verificationType: string | null
  verificationMethod: string | null
  standardSubstance: string | null
  standardItemNumber: string | null
}

export interface VerificationRecord extends LedgerRecordBase {
  serialNumber: string | null
  deviceModel: string | null
  factorName: string | null
  monitoringFactors: string | null
  standardSubstance: string | null
  standardItemNumber: string | null
  verificationMethod: string | null
  verificationType: string | null
  verificationTime: string | null
  operator: string | null
  remarks: string | null
  items: VerificationItem[]
  attachments: string[] | null
}

export interface ExceptionRecord extends LedgerRecordBase {
  serialNumber: string | null
  exceptionType: string | null
  exceptionLevel: string | null
  exceptionValue: number | null
  standardValue: number | null
  unit: string
  description: string | null
  exceptionTime: string | null
  foundBy: string | null
  foundByName: string | null
  status: string
  monitoringFactor: string | null
  factorName: string | null
  attachments: string[] | null
  remarks: string
  sourceAlertId?: number | string | null
}

export interface RepairRecord extends LedgerRecordBase {
  serialNumber: string | null
  maintenanceType: string | null
  maintenanceContent: string | null
  maintainer: string | null
  startTime: string | null
  remarks: string | null
  reportToAuthority: boolean
  reportTime: string | null
  authorityApprovalStatus: string | null
  authorityApprovalRef: string | null
  shutdownReportTime: string | null
  standbyDeviceCode: string | null
  postRepairComparisonPassed: boolean
  status: string
  result: string | null
}

export interface Page<T> {
  content: T[]
  totalElements: number
}

export type LedgerKind = 'calibrations' | 'verifications' | 'exceptions' | 'repairs' | 'comparisons'
export const LEDGER_URL: Record<LedgerKind, string> = {
  calibrations: 'station-service/calibrations',
  verifications: 'station-service/verifications',
  exceptions: 'station-service/exceptions',
  repairs: 'station-service/repairs',
  comparisons: 'station-service/comparison-records',
}

/** A ledger list, or one of its views (`view` is the path below the list, e.g. "overdue"). */
export async function listLedger<T>(kind: LedgerKind, params: Record<string, unknown>, view = ''): Promise<Page<T>> {
  const page = dataOf<Page<T>>(await http.get({ url: view ? `${LEDGER_URL[kind]}/${view}` : LEDGER_URL[kind], params }))
  return { content: Array.isArray(page?.content) ? page.content : [], totalElements: typeof page?.totalElements === 'number' ? page.totalElements : 0 }
}

export async function readLedger<T>(kind: LedgerKind, id: number | string, quiet = false): Promise<T> {
  return dataOf<T>(await http.get({ url: `${LEDGER_URL[kind]}/${encodeURIComponent(String(id))}`, showErrorMessage: !quiet }))
}

export interface StandardMatch {
  itemNumber: string
  parameter: number
  parameterUnit: string | null
}

export async function matchStandards(deviceCode: string, monitoringFactor: string): Promise<StandardMatch[]> {
  const data = dataOf<unknown>(await http.get({ url: 'station-service/calibrations/match-standard', params: { deviceCode, monitoringFactor, purpose: 'RANGE_CALIBRATION_CONC' }, showErrorMessage: false }))
  return Array.isArray(data) ? (data as StandardMatch[]).filter((s) => s && typeof s.itemNumber === 'string' && typeof s.parameter === 'number') : []
}

export async function evaluateVerification(query: Record<string, unknown>): Promise<Record<string, unknown>> {
  const data = dataOf<unknown>(await http.get({ url: 'station-service/comparison-rules/evaluate', params: query, showErrorMessage: false }))
  return typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {}
}

/** Handling steps of an exception: one attempt, the page says what went wrong. */
export async function exceptionStep(id: number, step: 'assign' | 'start' | 'resolve' | 'close', body: Record<string, unknown>): Promise<ExceptionRecord> {
  return dataOf<ExceptionRecord>(await http.patch({ url: `station-service/exceptions/${id}/${step}`, data: body, showErrorMessage: false }))
}

export async function acceptRepair(id: number, version: number): Promise<RepairRecord> {
  return dataOf<RepairRecord>(await http.post({ url: `station-service/repairs/${id}/accept`, data: { version }, showErrorMessage: false }))
}

export interface StandardTrace {
  itemNumber: string
  standardName: string | null
  concentration: string | null
  batchNumber: string | null
  expiryDate: string | null
  preparer: string | null
  qualityChecker: string | null
  source: string | null
  replacementOrderNumber: string | null
  writeOffStatus: string | null
}

export async function standardTrace(itemNumber: string): Promise<StandardTrace> {
  return dataOf<StandardTrace>(await http.get({ url: 'station-service/calibrations/standard-trace', params: { itemNumber }, showErrorMessage: false }))
}

export interface LedgerFile {
  url: string
  name: string
  fileKey: string
}

/** One attachment into the form's batch; the record saved with `fileKey` takes the batch. */
export async function uploadLedgerFile(file: File, fileKey: string): Promise<LedgerFile> {
  return dataOf<LedgerFile>(await http.upload('station-service/ledger-files/upload', file, { additionalData: { fileKey }, retry: false, showErrorMessage: false, timeout: 0 }))
}

export interface RepairStatistics {
  totalCount: number
  statusCounts: Record<string, number>
  typeCounts: Record<string, number>
  overdueCount: number
}

export async function repairStatistics(params: Record<string, unknown>): Promise<RepairStatistics> {
  return dataOf<RepairStatistics>(await http.get({ url: 'station-service/repairs/statistics', params, showErrorMessage: false }))
}
