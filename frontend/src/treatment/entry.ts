// The entry (a ledger record as the page holds it) and its items.
import type { Kind, TargetType } from './vocabulary'

export type Details = Record<string, string | number | null | undefined>

export interface EntryItem {
  clientKey: string
  id?: number | string | null
  targetType: TargetType | ''
  targetCode: string
  unitCode: string
  deviceCode: string
  pointCode: string
  factorCode: string
  sourceType: string
  sourceKey: string
  sourceSnapshot: string
  targetSnapshot: string
  qualityFlag: string
  observedAt: string
  details: Details
  value: number | null
  unit: string
  originalItemId?: number | string | null
  correctionAction?: 'KEEP' | 'OMIT' | 'MANUAL_REPLACE'
  correctionReason?: string
}

export interface PendingEvidenceRef {
  sourceType: 'ONLINE' | 'LAB'
  candidateId: string | number
  pointCode: string
  query: Record<string, unknown>
}

export interface EvidenceReplacement {
  linkId: string | number
  expectedVersion: number
  reason: string
  completed: boolean
}

export interface Entry {
  id?: number | string | null
  recordNumber?: string | null
  version: number
  kind: Kind | string
  stationCode: string
  shiftCode: string
  observedAt: string
  windowStart: string
  windowEnd: string
  remarks: string
  attachments: string[]
  items: EntryItem[]
  requestId: string
  processVersionId: number | string | null
  workflowId: number | string | null
  workflowItemId: number | string | null
  pendingEvidenceRefs: PendingEvidenceRef[]
  evidenceReplacement: EvidenceReplacement | null
  correctionOf?: number | string | null
  correctionReason?: string
  correctionItems?: unknown[]
  ledgerStatus?: string | null
  status?: string | null
  confirmedBy?: string | null
  createdBy?: string | null
  handoverTo?: string | null
  acceptedBy?: string | null
  entryBusinessDate?: string | null
  shiftWindowStartAt?: string | null
}

export const newUuid = (): string => crypto.randomUUID()
