// The ledger forms a check item opens, by the record type it asks for. A form takes
// `recordId`/`preset` and emits `saved` (the record) and `close`. One line per form.
import type { Component } from 'vue'

export interface LedgerForm {
  /** the station-service list the record type lives in, for linking an existing record */
  list: string
  load: () => Promise<Component>
}

export const LEDGER_FORMS: Readonly<Record<string, LedgerForm>> = {
  calibration: { list: 'station-service/calibrations', load: () => import('@/ledger/components/CalibrationRecordForm.vue').then((m) => m.default) },
  verification: { list: 'station-service/verifications', load: () => import('@/ledger/components/VerificationRecordForm.vue').then((m) => m.default) },
  repair: { list: 'station-service/repairs', load: () => import('@/ledger/components/RepairRecordForm.vue').then((m) => m.default) },
  exception: { list: 'station-service/exceptions', load: () => import('@/ledger/components/ExceptionRecordForm.vue').then((m) => m.default) },
}

export const ledgerFormOf = (recordType: string | null | undefined): LedgerForm | null => (recordType && LEDGER_FORMS[recordType]) || null
