// The treatment plants' server calls: cloud drafts, records and their actions, process,
// configuration, candidates and the export. Writes go out once (no automatic retry) with the
// entry format header, and show no automatic error message: the page says what happened.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'
import type { Entry } from './entry'
import type { EntryDraft } from './receipts'

export const ENTRY_VERSION_HEADER = 'X-Treatment-Entry-Version'
const T = 'station-service/treatment'
const S = (stationCode: string) => `${T}/stations/${encodeURIComponent(stationCode)}`
const WRITE = { retry: false, showErrorMessage: false, headers: { [ENTRY_VERSION_HEADER]: '2' } }

export type Loose = Record<string, unknown>

export interface TreatmentRecord extends Entry {
  id: number
  recordNumber: string
  ledgerStatus: string
}

export interface Page<T> {
  content: T[]
  totalElements: number
}

export interface ProcessVersion {
  id: number | null
  version: number
  name: string
  stationCode: string
  effectiveAt: string | null
  stages: { code: string; name: string }[]
  units: { code: string; name: string; stageCode: string; kind: string }[]
  edges: { from: string; to: string; kind: string }[]
  points: { code: string; name: string; unitCode: string; kind: string }[]
  deviceLinks: { deviceCode: string; unitCode: string; relationType: string }[]
}

export interface Workbench {
  businessDate: string
  shiftCode: string
  windowStart: string | null
  windowEnd: string | null
  historicalWindows: { windowStart: string; windowEnd: string }[]
  missingConfigurations: string[]
  processVersionId: number | null
  categories: Loose[]
  plannedItems: Loose[]
  drafts: EntryDraft[]
}

const get = async <T>(url: string, params?: Loose, quiet = true): Promise<T> => dataOf<T>(await http.get({ url, params, showErrorMessage: !quiet }))
const post = async <T>(url: string, data?: unknown): Promise<T> => dataOf<T>(await http.post({ url, data, ...WRITE }))
const put = async <T>(url: string, data: unknown): Promise<T> => dataOf<T>(await http.put({ url, data, ...WRITE }))

export const treatmentApi = {
  overview: (sc: string) => get<Loose>(`${S(sc)}/overview`),
  process: (sc: string, at?: string) => get<ProcessVersion | null>(`${S(sc)}/process`, at ? { at } : undefined),
  processHistory: (sc: string) => get<ProcessVersion[]>(`${S(sc)}/process/history`),
  saveProcess: (sc: string, body: Loose, expectedVersion: number) => post<ProcessVersion>(`${S(sc)}/process`, { ...body, expectedVersion }),
  templates: () => get<Loose[]>(`${T}/templates`),
  saveTemplate: (body: Loose, id?: number, expectedVersion?: number) =>
    id == null ? post<Loose>(`${T}/templates`, body) : put<Loose>(`${T}/templates/${id}`, { ...body, expectedVersion }),
  workbench: (sc: string, businessDate: string, shiftCode: string) => get<Workbench>(`${S(sc)}/workbench`, { businessDate, shiftCode }),

  drafts: (sc: string) => get<EntryDraft[]>(`${S(sc)}/entry-drafts`),
  draft: (sc: string, id: number | string) => get<EntryDraft>(`${S(sc)}/entry-drafts/${encodeURIComponent(String(id))}`),
  createDraft: (sc: string, draft: Omit<EntryDraft, 'id' | 'committedRecordId'>) => post<EntryDraft>(`${S(sc)}/entry-drafts`, draft),
  updateDraft: (sc: string, id: number | string, draft: Loose, expectedVersion: number) =>
    put<EntryDraft>(`${S(sc)}/entry-drafts/${encodeURIComponent(String(id))}`, { ...draft, expectedVersion }),
  commitDraft: (sc: string, id: number | string, expectedVersion: number, requestId: string) =>
    post<unknown>(`${S(sc)}/entry-drafts/${encodeURIComponent(String(id))}/commit`, { expectedVersion, requestId }),
  discardDraft: (sc: string, id: number | string, expectedVersion: number) =>
    post<EntryDraft>(`${S(sc)}/entry-drafts/${encodeURIComponent(String(id))}/discard`, { expectedVersion }),

  records: (sc: string, params: Loose) => get<Page<TreatmentRecord>>(`${S(sc)}/records`, params),
  record: (sc: string, id: number | string) => get<TreatmentRecord>(`${S(sc)}/records/${encodeURIComponent(String(id))}`),
  recordAction: (sc: string, id: number | string, action: string, expectedVersion: number, reason: string) =>
    post<unknown>(`${S(sc)}/records/${encodeURIComponent(String(id))}/${action}`, { expectedVersion, reason }),
  history: (sc: string, id: number | string) => get<Loose[]>(`${S(sc)}/records/${encodeURIComponent(String(id))}/history`),
  approvalContext: (sc: string, id: number | string) => post<{ approvalId: string }>(`${S(sc)}/records/${encodeURIComponent(String(id))}/approval-context`),
  itemRecord: (sc: string, itemId: number | string) => get<TreatmentRecord>(`${S(sc)}/items/${encodeURIComponent(String(itemId))}/record`),
  maintenance: (sc: string, itemId: number | string) => get<Loose | null>(`${S(sc)}/items/${encodeURIComponent(String(itemId))}/maintenance`),
  registerException: (sc: string, itemId: number | string, description: string, exceptionLevel: string) =>
    post<Loose>(`${S(sc)}/items/${encodeURIComponent(String(itemId))}/maintenance`, { description, exceptionLevel }),
  handoverReceivers: (sc: string) => get<Loose[]>(`${S(sc)}/handover-receivers`),
  planProjects: (sc: string, params: Loose) => get<Loose[]>(`${S(sc)}/plan-projects`, params),
  timeline: (sc: string) => get<Loose[]>(`${S(sc)}/timeline`),
  summary: (sc: string, from: string, to: string) => get<Loose>(`${S(sc)}/summary`, { from, to }),
  exportCsv: (sc: string, params: Loose) => http.getBlob({ url: `${S(sc)}/export`, params, timeout: 0, showErrorMessage: false }),

  plantConfig: (sc: string, config: 'shifts' | 'inspection-plans') => get<Loose[]>(`${S(sc)}/${config}`),
  savePlantConfig: (sc: string, config: 'shifts' | 'inspection-plans', body: Loose, id?: number, expectedVersion?: number) =>
    id == null ? post<Loose>(`${S(sc)}/${config}`, { ...body, stationCode: sc }) : put<Loose>(`${S(sc)}/${config}/${id}`, { ...body, stationCode: sc, expectedVersion }),
  sharedConfig: (sc: string, config: 'source-bindings' | 'backfill-rules') => get<Loose[]>(`${T}/${config}`, { stationCode: sc }),
  saveSharedConfig: (sc: string, config: 'source-bindings' | 'backfill-rules', body: Loose, id?: number, expectedVersion?: number) =>
    id == null ? post<Loose>(`${T}/${config}`, { ...body, stationCode: sc }) : put<Loose>(`${T}/${config}/${id}`, { ...body, stationCode: sc, expectedVersion }),
  runBackfill: (id: number, expectedRuleVersion: number, at?: string) => post<Loose>(`${T}/backfill-rules/${id}/run`, { expectedRuleVersion, ...(at ? { at } : {}) }),
  backfillRuns: (sc: string) => get<Loose[]>(`${T}/backfill-runs`, { stationCode: sc }),
  retryBackfill: (id: number, expectedRuleVersion: number) => post<Loose>(`${T}/backfill-runs/${id}/retry`, { expectedRuleVersion }),

  waterFactors: () => get<Loose[]>('station-service/monitoring-factors', { factorType: 'WATER', enabled: true }),
  waterCandidates: (params: Loose) => get<Loose[]>(`${T}/water-candidates`, params),
  labCandidates: (params: Loose) => get<Loose[]>(`${T}/lab-candidates`, params),
}
