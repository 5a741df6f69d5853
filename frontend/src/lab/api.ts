// Laboratory calls of the platform server: preparations and dilutions, their cancellation and
// review, the sample reception workbench, retention, sharing rules and measurement records.
import { http } from '@/http'
import { dataOf, type Envelope } from '@/http/envelope'
import type { HttpRequestOptions } from '@/http/types'

export type Loose = Record<string, unknown>

const enc = encodeURIComponent
const L = 'lab-service'

export interface Page {
  content: Loose[]
  totalElements: number
}

function pageOf(answer: unknown): Page {
  const d = dataOf<{ content?: Loose[]; totalElements?: number }>(answer)
  return { content: Array.isArray(d?.content) ? d.content : [], totalElements: Number(d?.totalElements) || 0 }
}
const listOf = (answer: unknown): Loose[] => {
  const d = dataOf(answer)
  return Array.isArray(d) ? (d as Loose[]) : []
}

/** Writes that carry a `requestKey`: one attempt, the page says what happened. */
const write = (o: HttpRequestOptions) => http.request({ ...o, retry: false, showErrorMessage: false }) as Promise<Envelope>

export const labs = async () => listOf(await http.get({ url: `${L}/labs` }))

// ---- preparations
export const preparations = async (params: Loose) => pageOf(await http.get({ url: `${L}/preparations`, params }))
export const preparation = async (id: unknown) => dataOf<Loose>(await http.get({ url: `${L}/preparations/${enc(String(id))}` }))
export const preparationTrace = async (number: string) => dataOf<Loose>(await http.get({ url: `${L}/preparations/trace/${enc(number)}` }))
export const createPreparation = (body: Loose) => write({ url: `${L}/preparations`, method: 'post', data: body })
export const createFromFormula = (body: Loose) => write({ url: `${L}/preparations/from-formula`, method: 'post', data: body })
export const createDilution = (body: Loose) => write({ url: `${L}/preparations/dilution`, method: 'post', data: body })
export const qualityCheck = (id: unknown, qualityCheckResult: string) => http.post({ url: `${L}/preparations/${enc(String(id))}/quality-check`, data: { qualityCheckResult } })
export const requestCancellation = (id: unknown, body: Loose) => write({ url: `${L}/preparations/${enc(String(id))}/cancellations`, method: 'post', data: body })
export const reviewCancellation = (id: unknown, cancellationId: unknown, approve: boolean, reason: string) =>
  write({ url: `${L}/preparations/${enc(String(id))}/cancellations/${enc(String(cancellationId))}/review`, method: 'post', data: { approve, reason } })

/** Every page of a list asked with `size` 200. */
async function allPages(url: string, params: Loose): Promise<Loose[]> {
  const out: Loose[] = []
  for (let page = 0; page < 50; page++) {
    const p = pageOf(await http.get({ url, params: { ...params, page, size: 200 } }))
    out.push(...p.content)
    if (p.content.length < 200 || out.length >= p.totalElements) break
  }
  return out
}

export const materialBottles = (labCode: string, keyword = '') =>
  allPages(`${L}/raw-materials/inventory`, { labCode, qualityStatus: 'QUALIFIED', availableForPreparation: true, ...(keyword ? { keyword } : {}) })
export const stockSolutions = (labCode: string) =>
  allPages(`${L}/stock-solutions`, { labCode, solutionType: 'STOCK_SOLUTION', availableForPreparation: true, sortBy: 'createTime', sortDirection: 'DESC' })

// ---- samples
const S = 'station-service/manual-sampling-records'
export const awaitingSamples = async (page: number) => pageOf(await http.get({ url: `${S}/awaiting-receive`, params: { page, size: 20 } }))
export const receivedSamples = async () => listOf(await http.get({ url: `${L}/manual-sampling-records/received` }))
export const receiveSample = (id: unknown) => http.post({ url: `${S}/${enc(String(id))}/receive`, data: {}, retry: false, showErrorMessage: false })
export const rejectSample = (id: unknown, reason: string) => http.post({ url: `${S}/${enc(String(id))}/reject`, data: { reason }, retry: false })
/** The laboratory view of a sample; no retry and no message: the caller decides what a failure means. */
export const lookupSample = async (sampleCode: string, labCode: string) =>
  dataOf<Loose>(await http.get({ url: `${L}/manual-sampling-records/lookup`, params: { sampleCode, labCode }, retry: false, showErrorMessage: false }))

export const sampleRetains = async (params: Loose) => pageOf(await http.get({ url: `${L}/sample-retains`, params }))
export const retainSample = (sampleCode: string, body: Loose) => http.post({ url: `${L}/manual-sampling-records/${enc(sampleCode)}/retain`, data: body })
export const disposeRetain = (sampleCode: string, reason: string) => http.post({ url: `${L}/manual-sampling-records/${enc(sampleCode)}/dispose-retain`, data: { reason } })

export const sharingRules = async (labCode: string) => listOf(await http.get({ url: `${L}/sample-sharing-rules`, params: { labCode } }))
export const createSharingRule = (body: Loose) => http.post({ url: `${L}/sample-sharing-rules`, data: body })
export const deleteSharingRule = (id: unknown, labCode: string) => http.delete({ url: `${L}/sample-sharing-rules/${enc(String(id))}`, params: { labCode } })

// ---- measurement records
const M = `${L}/lab-measurement-records`
export const measurementRecords = async (params: Loose) => pageOf(await http.get({ url: M, params }))
export const measurementRecord = async (id: unknown) => dataOf<Loose>(await http.get({ url: `${M}/${enc(String(id))}` }))
export const saveNewRecord = (body: Loose) => write({ url: M, method: 'post', data: body })
export const saveRecord = (id: unknown, body: Loose) => write({ url: `${M}/${enc(String(id))}`, method: 'put', data: body })
export const aliquots = async (id: unknown) => listOf(await http.get({ url: `${M}/${enc(String(id))}/aliquots` }))
export const confirmAliquot = (id: unknown, body: { factor: string; volumeMl: number; version: number }) =>
  http.post({ url: `${M}/${enc(String(id))}/aliquots`, data: body, retry: false })
const A = `${L}/lab-measurement-approvals`
export const submitRecord = (id: unknown) => http.post({ url: `${A}/${enc(String(id))}/submit`, data: {}, retry: false })
export const approveRecord = (id: unknown, comment: string) => http.post({ url: `${A}/${enc(String(id))}/approve`, data: { comment }, retry: false })
export const rejectRecord = (id: unknown, comment: string) => http.post({ url: `${A}/${enc(String(id))}/reject`, data: { comment }, retry: false })
export const recallRecord = (id: unknown) => http.post({ url: `${A}/${enc(String(id))}/recall`, data: {}, retry: false })

// ---- corrections of approved measurement records
export const recordCorrections = async (id: unknown) => listOf(await http.get({ url: `${M}/${enc(String(id))}/corrections` }))
export const fileCorrection = (id: unknown, body: Loose) => write({ url: `${M}/${enc(String(id))}/corrections`, method: 'post', data: body })
export const decideCorrection = (id: unknown, approve: boolean, comment: string) =>
  http.post({ url: `${M}/${enc(String(id))}/corrections/${approve ? 'approve' : 'reject'}`, data: { comment }, retry: false })
