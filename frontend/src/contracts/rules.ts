// Contract records as the page accepts them, which contracts may be renewed, and the checks
// of what is sent and of what comes back.
import { roleList } from '@/session/realm'
import { parseBeijingTime } from '@/shared/beijingTime'
import { DateError, endDayInstant, serviceEndDate, startDayInstant } from './dates'

type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v)

export const INCOMPLETE = '合同数据或状态不完整，请重新读取后办理'
export const ACTION_MISMATCH = '合同办理失败或返回结果不完整，请刷新核对后重试'
export const NO_RESULT = '服务未返回可核对的合同办理结果，请刷新核对状态后再操作'
export const BAD_NUMBER = '合同数字字段无效'
export const BAD_ID = '合同或申请编号无效，请刷新后重试'

export class ContractError extends Error {}

export type Side = 'enterprise' | 'operator'

/** The user's side. Either side needs an organisation of its own: a contract is always filed for one. */
export function sideOf(user: { orgCode?: unknown; role?: unknown; roles?: unknown } | null | undefined): Side | null {
  if (!user || typeof user.orgCode !== 'string' || !user.orgCode.trim()) return null
  const roles = roleList(user)
  if (roles.includes('ROLE_ENTERPRISE_ADMIN')) return 'enterprise'
  if (roles.includes('ROLE_OPERATOR_ADMIN')) return 'operator'
  return null
}

export interface Period {
  id: number
  stationCode: string
  orgCode: string
  operatorCode: string
  contractStatus: string
  isActive: boolean
  startDate: string | null
  endDate: string | null
  canRenew: boolean
}

export interface Contract {
  id: number
  version: number
  orgCode: string
  operatorCode: string
  contractNumber: string
  termMode: 'SHARED' | 'INDEPENDENT'
  autoRenewal: boolean
  hasPending: boolean
  contractAmount: number | null
  notes: string
  stations: Period[]
  history: Period[]
  display: { platformCode: string; orgName: string; operatorName: string; stationName: Record<string, string>; warning: boolean }
}

export interface RenewalTerm {
  relationId: number
  stationCode: string
  endDate: string
}

export interface Renewal {
  id: number
  version: number
  serviceContractId: number
  orgCode: string
  operatorCode: string
  contractNumber: string
  status: 'PENDING' | 'APPROVED' | 'REJECTED' | 'CANCELLED'
  approvalMode: 'AUTO' | 'MANUAL'
  requesterCode: string
  proposedAmount: number | null
  notes: string
  terms: RenewalTerm[]
  processorCode: string
  processTime: string
  rejectReason: string
}

export const RENEWAL_STATUS: Readonly<Record<string, string>> = { PENDING: '待企业审批', APPROVED: '已通过，按服务期生效', REJECTED: '已驳回', CANCELLED: '已撤回' }
export const TERM_MODE: Readonly<Record<string, string>> = { SHARED: '统一期限', INDEPENDENT: '独立期限' }

const posInt = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v > 0
const version = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0
const code = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
const amount = (v: unknown): v is number | null => v === null || v === undefined || (typeof v === 'number' && Number.isFinite(v) && v >= 0)
const text = (v: unknown) => (typeof v === 'string' ? v : '')
const fail = (): never => { throw new ContractError(INCOMPLETE) }

function period(v: unknown, c: { orgCode: string; operatorCode: string }): Period {
  if (!isRec(v) || !posInt(v.id) || !code(v.stationCode) || typeof v.isActive !== 'boolean' || typeof v.canRenew !== 'boolean' || !code(v.contractStatus)) fail()
  const p = v as Rec
  if (code(p.orgCode) !== c.orgCode || code(p.operatorCode) !== c.operatorCode) fail()
  return {
    id: p.id as number, stationCode: code(p.stationCode), orgCode: c.orgCode, operatorCode: c.operatorCode, contractStatus: code(p.contractStatus),
    isActive: p.isActive as boolean, startDate: typeof p.startDate === 'string' ? p.startDate : null, endDate: typeof p.endDate === 'string' ? p.endDate : null,
    canRenew: p.canRenew as boolean,
  }
}

/** One contract as read, or the page's refusal. */
export function readContract(v: unknown): Contract {
  if (!isRec(v) || !posInt(v.id) || !version(v.version)) fail()
  const c = v as Rec
  const orgCode = code(c.orgCode)
  const operatorCode = code(c.operatorCode)
  const contractNumber = code(c.contractNumber)
  if (!orgCode || !operatorCode || !contractNumber) fail()
  if (c.termMode !== 'SHARED' && c.termMode !== 'INDEPENDENT') fail()
  if (typeof c.autoRenewal !== 'boolean' || typeof c.hasPending !== 'boolean' || !amount(c.contractAmount)) fail()
  if (!Array.isArray(c.stations)) fail()
  const owners = { orgCode, operatorCode }
  const stations = (c.stations as unknown[]).map((p) => period(p, owners))
  if (new Set(stations.map((s) => s.stationCode)).size !== stations.length) fail()
  const history = Array.isArray(c.history) ? (c.history as unknown[]).map((p) => period(p, owners)) : stations
  const d = isRec(c.display) ? c.display : {}
  const names = isRec(d.stationName) ? d.stationName : {}
  return {
    id: c.id as number, version: c.version as number, orgCode, operatorCode, contractNumber, termMode: c.termMode as Contract['termMode'],
    autoRenewal: c.autoRenewal as boolean, hasPending: c.hasPending as boolean, contractAmount: (c.contractAmount ?? null) as number | null, notes: text(c.notes),
    stations, history,
    display: {
      platformCode: code(d.platformCode), orgName: text(d.orgName), operatorName: text(d.operatorName),
      stationName: Object.fromEntries(Object.entries(names).map(([k, n]) => [k, text(n)])), warning: d.warning === true,
    },
  }
}

/** One renewal request as read, or the page's refusal. */
export function readRenewal(v: unknown): Renewal {
  if (!isRec(v) || !posInt(v.id) || !version(v.version) || !posInt(v.serviceContractId)) fail()
  const r = v as Rec
  if (!['PENDING', 'APPROVED', 'REJECTED', 'CANCELLED'].includes(r.status as string) || (r.approvalMode !== 'AUTO' && r.approvalMode !== 'MANUAL')) fail()
  if (!Array.isArray(r.terms) || !amount(r.proposedAmount)) fail()
  const terms = (r.terms as unknown[]).map((t) => {
    if (!isRec(t) || !posInt(t.relationId) || !code(t.stationCode) || typeof t.endDate !== 'string') fail()
    const x = t as Rec
    return { relationId: x.relationId as number, stationCode: code(x.stationCode), endDate: x.endDate as string }
  })
  if (new Set(terms.map((t) => t.stationCode)).size !== terms.length) fail()
  return {
    id: r.id as number, version: r.version as number, serviceContractId: r.serviceContractId as number, orgCode: code(r.orgCode), operatorCode: code(r.operatorCode),
    contractNumber: code(r.contractNumber), status: r.status as Renewal['status'], approvalMode: r.approvalMode as Renewal['approvalMode'],
    requesterCode: code(r.requesterCode), proposedAmount: (r.proposedAmount ?? null) as number | null, notes: text(r.notes), terms,
    processorCode: code(r.processorCode), processTime: text(r.processTime), rejectReason: text(r.rejectReason),
  }
}

const live = (c: Contract) => c.stations.filter((s) => s.contractStatus !== 'TERMINATED')

/** No pending request, a station still served, and (shared terms) all of them renewable or (independent) one. */
export function isRenewable(c: Contract): boolean {
  const stations = live(c)
  if (c.hasPending || stations.length === 0) return false
  return c.termMode === 'SHARED' ? stations.every((s) => s.canRenew) : stations.some((s) => s.canRenew)
}

function finite(n: unknown): number | null {
  if (n === null || n === undefined || n === '') return null
  if (typeof n !== 'number' || !Number.isFinite(n)) throw new ContractError(BAD_NUMBER)
  return n
}

export interface RenewalForm {
  /** chosen station codes with their new end day */
  ends: Record<string, string>
  proposedAmount?: number | null
  notes?: string
}

/** The body of a renewal request, checked against the contract. */
export function renewalBody(c: Contract, form: RenewalForm, now: number, stationLabel: (code: string) => string = (s) => s) {
  const chosen = Object.keys(form.ends)
  const stations = live(c)
  if (chosen.length === 0) throw new ContractError('请选择可续签的站点')
  if (c.termMode === 'SHARED' && (chosen.length !== stations.length || stations.some((s) => !chosen.includes(s.stationCode)))) {
    throw new ContractError('统一期限合同须全部站点一起续签')
  }
  const today = Date.parse(new Date(now + 8 * 3600_000).toISOString().slice(0, 10) + 'T00:00:00Z') - 8 * 3600_000
  const terms = chosen.map((stationCode) => {
    const s = stations.find((x) => x.stationCode === stationCode)
    if (!s || !s.canRenew) throw new ContractError('请选择可续签的站点')
    let endDate: string
    try {
      endDate = endDayInstant(form.ends[stationCode])
    } catch (e) {
      throw new ContractError((e as DateError).message)
    }
    const end = Date.parse(endDate)
    const oldEnd = parseBeijingTime(s.endDate)
    // The new last day must come after the old last day and after today.
    if ((oldEnd !== null && end <= oldEnd) || end <= today + 86_400_000) throw new ContractError(`${stationLabel(stationCode)} 的新到期日须晚于原到期日和今天`)
    return { relationId: s.id, stationCode, endDate }
  })
  return { version: c.version, terms, proposedAmount: finite(form.proposedAmount), notes: form.notes ?? '' }
}

export interface FilingForm {
  orgCode: string
  contractNumber: string
  termMode: 'SHARED' | 'INDEPENDENT'
  contractAmount?: number | null
  notes?: string
  confirmDelegation: boolean
  /** shared period, for SHARED */
  startDay?: string
  endDay?: string
  stations: { stationCode: string; startDay?: string; endDay?: string }[]
}

/** The body of a first filing, checked against the enterprise's filing list. */
export function filingBody(form: FilingForm, filingStations: readonly { stationCode: string; orgCode: string }[], now: number) {
  const orgCode = form.orgCode?.trim() ?? ''
  const contractNumber = form.contractNumber?.trim() ?? ''
  if (!orgCode || !contractNumber || form.stations.length === 0 || !form.confirmDelegation) throw new ContractError('请完整填写企业、合同编号、站点，并确认受托登记')
  const codes = form.stations.map((s) => s.stationCode)
  if (new Set(codes).size !== codes.length || codes.some((s) => !filingStations.some((f) => f.stationCode === s && f.orgCode === orgCode))) {
    throw new ContractError('所选站点不属于当前企业的待登记清单，请重新选择')
  }
  const span = (startDay: unknown, endDay: unknown) => {
    let startDate: string, endDate: string
    try {
      startDate = startDayInstant(startDay)
      endDate = endDayInstant(endDay)
    } catch (e) {
      throw new ContractError((e as DateError).message)
    }
    if (Date.parse(endDate) <= Date.parse(startDate) || Date.parse(endDate) <= now) throw new ContractError('到期日须晚于开始日期和当前时间')
    return { startDate, endDate }
  }
  const base = { orgCode, contractNumber, termMode: form.termMode, contractAmount: finite(form.contractAmount), notes: form.notes ?? '', confirmDelegation: true }
  if (form.termMode === 'SHARED') {
    return { ...base, ...span(form.startDay, form.endDay), stations: codes.map((stationCode) => ({ stationCode })) }
  }
  return { ...base, stations: form.stations.map((s) => ({ stationCode: s.stationCode, ...span(s.startDay, s.endDay) })) }
}

const sameInstant = (a: unknown, b: unknown) => parseBeijingTime(a) !== null && parseBeijingTime(a) === parseBeijingTime(b)
const sameAmount = (a: unknown, b: number | null) => (a ?? null) === b

/** A filing answer: version 0 with what was sent. */
export function filingReceipt(answer: unknown, sent: ReturnType<typeof filingBody>): Contract {
  if (!isRec(answer)) throw new ContractError(NO_RESULT)
  let c: Contract
  try {
    c = readContract(answer)
  } catch {
    throw new ContractError(ACTION_MISMATCH)
  }
  const periods = 'startDate' in sent ? sent.stations.map((s) => ({ stationCode: s.stationCode, startDate: sent.startDate, endDate: sent.endDate })) : (sent.stations as { stationCode: string; startDate: string; endDate: string }[])
  const matches =
    c.version === 0 && c.orgCode === sent.orgCode && c.contractNumber === sent.contractNumber && c.termMode === sent.termMode && c.notes === sent.notes &&
    sameAmount(c.contractAmount, sent.contractAmount) && c.stations.length === periods.length &&
    periods.every((p) => c.stations.some((s) => s.stationCode === p.stationCode && sameInstant(s.startDate, p.startDate) && sameInstant(s.endDate, p.endDate)))
  if (!matches) throw new ContractError(ACTION_MISMATCH)
  return c
}

/** A renewal answer: a new request, PENDING with MANUAL or APPROVED with AUTO, with what was sent. */
export function renewalReceipt(answer: unknown, contractId: number, sent: ReturnType<typeof renewalBody>): { renewal: Renewal; message: string } {
  if (!isRec(answer)) throw new ContractError(NO_RESULT)
  let r: Renewal
  try {
    r = readRenewal(answer)
  } catch {
    throw new ContractError(ACTION_MISMATCH)
  }
  const modeFits = (r.status === 'PENDING' && r.approvalMode === 'MANUAL') || (r.status === 'APPROVED' && r.approvalMode === 'AUTO')
  const termsFit = r.terms.length === sent.terms.length &&
    sent.terms.every((t) => r.terms.some((x) => x.relationId === t.relationId && x.stationCode === t.stationCode && sameInstant(x.endDate, t.endDate)))
  if (r.version !== 0 || r.serviceContractId !== contractId || !modeFits || !termsFit || !sameAmount(r.proposedAmount, sent.proposedAmount) || r.notes !== sent.notes) {
    throw new ContractError(ACTION_MISMATCH)
  }
  return { renewal: r, message: r.status === 'APPROVED' ? '续签已自动通过，各站点按新服务期生效' : '续签已提交，等待所属排污企业审批' }
}

export type Decision = 'approve' | 'reject' | 'cancel'
const TARGET: Readonly<Record<Decision, Renewal['status']>> = { approve: 'APPROVED', reject: 'REJECTED', cancel: 'CANCELLED' }

/** A reject reason: 1 to 500 characters. */
export function rejectReason(reason: unknown): string {
  const r = typeof reason === 'string' ? reason.trim() : ''
  if (r.length < 1 || Array.from(r).length > 500) throw new ContractError('请填写1至500字原因')
  return r
}

/** A decision answer: this request, the target status, version 1, a processor, a time and the same reason. */
export function decisionReceipt(answer: unknown, id: number, action: Decision, reason: string): Renewal {
  if (!posInt(id)) throw new ContractError(BAD_ID)
  if (!isRec(answer)) throw new ContractError(NO_RESULT)
  let r: Renewal
  try {
    r = readRenewal(answer)
  } catch {
    throw new ContractError(ACTION_MISMATCH)
  }
  const reasonFits = r.rejectReason === reason
  if (r.id !== id || r.status !== TARGET[action] || r.version !== 1 || !r.processorCode || parseBeijingTime(r.processTime) === null || !reasonFits) {
    throw new ContractError(ACTION_MISMATCH)
  }
  return r
}

/** A policy answer: the same setting, one version on. */
export function policyReceipt(answer: unknown, sent: { autoRenewal: boolean; version: number }): { autoRenewal: boolean; version: number } {
  if (!isRec(answer)) throw new ContractError(NO_RESULT)
  if (answer.autoRenewal !== sent.autoRenewal || answer.version !== sent.version + 1) throw new ContractError(ACTION_MISMATCH)
  return { autoRenewal: sent.autoRenewal, version: answer.version as number }
}

/** A close answer: the previous contract one version on, exactly the closed stations, and the resulting contract. */
export function closeReceipt(answer: unknown, c: Contract, stationCodes: readonly string[], transfer: { operatorCode: string; contractNumber: string; termMode: string } | null): Contract {
  if (!isRec(answer)) throw new ContractError(NO_RESULT)
  const closed = Array.isArray(answer.closedStationCodes) ? answer.closedStationCodes.map(String) : null
  let next: Contract
  try {
    next = readContract(answer.contract)
  } catch {
    throw new ContractError(ACTION_MISMATCH)
  }
  const sameSet = closed !== null && closed.length === stationCodes.length && stationCodes.every((s) => closed.includes(s))
  const resultFits = transfer
    ? next.version === 0 && next.operatorCode === transfer.operatorCode && next.contractNumber === transfer.contractNumber && next.termMode === transfer.termMode
    : next.id === c.id && next.version === c.version + 1
  if (answer.previousContractId !== c.id || answer.previousVersion !== c.version + 1 || !sameSet || !resultFits) throw new ContractError(ACTION_MISMATCH)
  return next
}

/** Where loading failed: the text with a hint to retry when it has none. */
export const loadFailure = (text: string) => (text.includes('重试') ? text : text + '，请刷新重试')
