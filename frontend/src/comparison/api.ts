// Comparison records and rules of station-service, and the readings a comparison cites.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'
import type { ExtractionFetch } from '@/hj212/extraction'
import type { RuleLike } from './ruleSummary'

type Loose = Record<string, unknown>
const S = 'station-service'
const C = `${S}/comparison-records`
const R = `${S}/comparison-rules`
const enc = (v: unknown) => encodeURIComponent(String(v))
const data = async <T>(answer: Promise<unknown>): Promise<T> => dataOf<T>(await answer)

export interface SourceRef {
  sourceType: 'STATION_MEASUREMENT' | 'VERIFICATION_ITEM'
  sourceId: number
  versionId: number
}

export interface ComparisonItem {
  id: number | null
  clientKey: string
  deviceProjectId: number
  configurationVersion: number
  monitoringFactors: string
  referenceAssignments: Loose[]
  configurationSnapshot: Loose
}

export interface ComparisonDetail extends Loose {
  id?: number | null
  deviceProjectId: number
  monitoringFactors: string
  detailType: string
  sequenceNumber: number
  sourceGroupKey: string
  measurementTime: string | null
  measuredValue: number | null
  comparisonValue1: number | null
  comparisonValue2: number | null
  unit: string | null
  sourceRef: SourceRef | null
  detailResult?: string | null
}

export interface ComparisonRecord extends Loose {
  id: number
  recordNumber: string
  version: number
  schemaVersion: number
  stationCode: string
  stationName: string | null
  deviceCode: string
  deviceName: string | null
  comparisonType: string
  ledgerStatus: string
  isPassed: string | null
  comparisonItems: ComparisonItem[]
  details?: ComparisonDetail[]
}

export interface ComparisonProject extends Loose {
  deviceProjectId: number
  configurationVersion: number
  workflowKind: string
  selectedRange: string | null
  monitoringFactors: string
  factorName: string | null
  unit: string | null
  configurationSnapshot: Loose
}

export interface EditorContext {
  record: ComparisonRecord | null
  comparisonItems: ComparisonProject[]
  projectRules: { deviceProjectId: number; rule: (RuleLike & Loose) | null }[]
}

export interface ComparisonRule extends RuleLike, Loose {
  id: number
  ruleCode: string
  enabled: boolean
}

export interface Page<T> {
  content: T[]
  totalElements: number
}

export interface ReferenceDevice {
  deviceId: number
  deviceName: string | null
  model: string | null
  custodyId: number | null
  roles: string[]
}

export interface LabResultPreview {
  monitoringFactors: string
  sampleNumber: string | null
  labValue: number | null
  labResultVersion: number | null
  status: string
}

export interface LabResultRevision {
  recordId: number
  labResultVersion: number | null
  revisions: Loose[]
}

export interface CorrectionEntry {
  version: number
  ledgerStatus: string
  operatorName: string | null
  operatedAt: string | null
  reason: string | null
}

const asPage = <T>(p: Page<T> | null): Page<T> => ({ content: Array.isArray(p?.content) ? p!.content : [], totalElements: typeof p?.totalElements === 'number' ? p!.totalElements : 0 })

// every write: one attempt, and the page says what went wrong
const write = { retry: false, showErrorMessage: false } as const

export const comparisonApi = {
  list: async (params: Loose) => asPage(await data<Page<ComparisonRecord>>(http.get({ url: C, params }))),
  read: (id: number) => data<ComparisonRecord>(http.get({ url: `${C}/${enc(id)}`, showErrorMessage: false })),
  details: (id: number) => data<ComparisonDetail[]>(http.get({ url: `${C}/${enc(id)}/details`, showErrorMessage: false })),
  editorContext: (params: { recordId?: number; deviceCode?: string }) => data<EditorContext>(http.get({ url: `${C}/editor-context`, params, showErrorMessage: false })),
  factorSummary: (id: number) => data<Loose[]>(http.get({ url: `${C}/${enc(id)}/factor-summary` })),
  referenceDevices: (params: Loose) => data<ReferenceDevice[]>(http.get({ url: `${C}/reference-devices`, params })),
  labResultPreviews: (id: number) => data<LabResultPreview[]>(http.get({ url: `${C}/${enc(id)}/lab-result-previews`, showErrorMessage: false })),
  labResultRevision: (id: number) => data<LabResultRevision>(http.get({ url: `${C}/${enc(id)}/lab-result-revision`, showErrorMessage: false })),
  correctionHistory: (id: number) => data<CorrectionEntry[]>(http.get({ url: `${C}/${enc(id)}/correction-history`, showErrorMessage: false })),
  preflight: (body: Loose) => data<Loose>(http.post({ url: `${C}/local-submit/preflight`, data: body, ...write })),
  receipt: (requestId: string) => data<Loose>(http.get({ url: `${S}/ledger-creation-requests/comparison-local-submit/${enc(requestId)}`, showErrorMessage: false })),
  /** a station measurement the details cite; replayed by its key */
  recordMeasurement: (key: string, body: Loose) => data<SourceRef>(http.post({ url: `${S}/measurement-records`, data: body, headers: { 'Idempotency-Key': key }, ...write })),
  action: (id: number, name: 'confirm-screening' | 'complete-station' | 'confirm-lab-data' | 'reference-device-reset', version: number, key: string) =>
    data<ComparisonRecord>(http.post({ url: `${C}/${enc(id)}/${name}`, data: { version }, headers: { 'Idempotency-Key': key }, ...write })),
  recalculate: (id: number) => data<ComparisonRecord>(http.post({ url: `${C}/${enc(id)}/recalculate`, ...write })),
  batchRecalculate: (ids: number[]) => data<Loose[]>(http.post({ url: `${C}/batch-recalculate`, data: { ids }, ...write })),
  autoMatchLab: (id: number) => data<Loose>(http.post({ url: `${C}/${enc(id)}/auto-match-lab`, ...write })),
  remove: (id: number, version: number) => data<unknown>(http.delete({ url: `${C}/${enc(id)}`, params: { version }, ...write })),

  rules: async (params: Loose) => asPage(await data<Page<ComparisonRule>>(http.get({ url: R, params }))),
  createRule: (body: Loose) => data<ComparisonRule>(http.post({ url: R, data: body, ...write })),
  updateRule: (id: number, body: Loose) => data<ComparisonRule>(http.put({ url: `${R}/${enc(id)}`, data: body, ...write })),
  setRuleEnabled: (id: number, enabled: boolean) => data<ComparisonRule>(http.patch({ url: `${R}/${enc(id)}/enabled?enabled=${enabled}`, ...write })),
  removeRule: (id: number) => data<unknown>(http.delete({ url: `${R}/${enc(id)}`, ...write })),
  segments: (id: number) => data<Loose[]>(http.get({ url: `${R}/${enc(id)}/segments` })),
  clearRuleCache: () => data<unknown>(http.post({ url: `${R}/cache/clear`, ...write })),
  saveSegments: (id: number, segments: Loose[]) => data<Loose[]>(http.put({ url: `${R}/${enc(id)}/segments`, data: segments, ...write })),
}

/** The realtime extraction's fetch: its paths begin with "/", the client's do not. */
export const realtimeFetch: ExtractionFetch = (path, params) => data(http.get({ url: path.replace(/^\//, ''), params, showErrorMessage: false }))
