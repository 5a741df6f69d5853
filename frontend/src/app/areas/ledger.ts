import type { ViewLoader } from '@/navigation/viewRegistry'

// Operations ledgers: calibration, verification, exception and repair records.
export const views: Record<string, ViewLoader> = {
  'ledger/calibration': () => import('@/ledger/pages/CalibrationLedger.vue').then((m) => m.default),
  'ledger/verification': () => import('@/ledger/pages/VerificationLedger.vue').then((m) => m.default),
  'ledger/exception': () => import('@/ledger/pages/ExceptionLedger.vue').then((m) => m.default),
  'ledger/maintenance': () => import('@/ledger/pages/RepairLedger.vue').then((m) => m.default),
}
