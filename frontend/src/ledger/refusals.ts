import type { RefusalTable } from '@/shared/ledgerWrite'

// The codes with which station-service definitely refuses a ledger write: a bad or invalid
// request, a stale version, no permission or scope, a record or state that forbids it. Every
// other failure leaves the outcome unknown and the request in the journal.
const STATION_LEDGER_REFUSALS = [400, 401, 403, 404, 405, 409, 413, 422, 700, 701, 702, 703, 800, 1000, 1002, 1106, 1107, 1108, 1511, 1513, 1514]

export const CALIBRATION_REFUSALS: RefusalTable = { codes: STATION_LEDGER_REFUSALS }
export const VERIFICATION_REFUSALS: RefusalTable = { codes: STATION_LEDGER_REFUSALS }
export const EXCEPTION_REFUSALS: RefusalTable = { codes: STATION_LEDGER_REFUSALS }
export const REPAIR_REFUSALS: RefusalTable = { codes: STATION_LEDGER_REFUSALS }
