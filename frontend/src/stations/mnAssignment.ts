// The assignment dialog's rules: the answer check, the enterprise and station lists.
import type { Loose } from './mnBindings'

export interface AssignmentOption {
  orgCode: string
  orgName: string
  stationCode: string
  stationName: string
}

export interface AssignmentScope {
  mnNumber: string
  version: number
  enterpriseCode: string
  options: AssignmentOption[]
}

export const STALE_MN_MESSAGE = 'MN 状态已变化，请重新加载'
export const LOAD_FAILED_MESSAGE = '加载分配范围失败，请重试'
export const ASSIGN_FAILED_MESSAGE = '分配未完成，请重新加载后核对'
export const NO_OPTIONS_MESSAGE = '当前没有可分配的有效受托站点，请先完善站点和服务关系。'

export class AssignmentScopeError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'AssignmentScopeError'
  }
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : v === null || v === undefined ? '' : String(v).trim())

/** The answer must name the same MN and carry an integer version. */
export function readAssignmentScope(mn: string, data: unknown): AssignmentScope {
  const d = data && typeof data === 'object' && !Array.isArray(data) ? (data as Loose) : undefined
  if (!d || text(d.mnNumber) !== mn || typeof d.version !== 'number' || !Number.isInteger(d.version)) {
    throw new AssignmentScopeError(STALE_MN_MESSAGE)
  }
  const options = (Array.isArray(d.options) ? d.options : [])
    .filter((o): o is Loose => !!o && typeof o === 'object')
    .map((o) => ({ orgCode: text(o.orgCode), orgName: text(o.orgName), stationCode: text(o.stationCode), stationName: text(o.stationName) }))
    .filter((o) => o.stationCode !== '')
  return { mnNumber: mn, version: d.version, enterpriseCode: text(d.enterpriseCode), options }
}

/** Distinct enterprises of the options, in order of first appearance. */
export function enterprisesOf(options: readonly AssignmentOption[]): { orgCode: string; orgName: string }[] {
  const seen = new Map<string, { orgCode: string; orgName: string }>()
  for (const o of options) {
    const key = o.orgCode + '\u0000' + o.orgName
    if (!seen.has(key)) seen.set(key, { orgCode: o.orgCode, orgName: o.orgName })
  }
  return [...seen.values()]
}

/** The preset enterprise: the answer's, else the only one; locked when the answer names it. */
export function presetEnterprise(scope: AssignmentScope): { orgCode: string; locked: boolean } {
  if (scope.enterpriseCode) return { orgCode: scope.enterpriseCode, locked: true }
  const list = enterprisesOf(scope.options)
  return { orgCode: list.length === 1 ? list[0].orgCode : '', locked: false }
}

export function stationsOf(options: readonly AssignmentOption[], orgCode: string): AssignmentOption[] {
  return orgCode ? options.filter((o) => o.orgCode === orgCode) : []
}

/**
 * Keeps only the newest load of a dialog: each load takes a number, and an
 * answer is applied only while its number is the latest and the dialog is open.
 */
export function createLoadSequence() {
  let latest = 0
  return {
    next: () => ++latest,
    invalidate: () => void ++latest,
    isLatest: (n: number) => n === latest,
  }
}

/** Message of a failure: the error's own, else the fallback. */
export function errorMessage(error: unknown, fallback: string): string {
  const message = error && typeof error === 'object' ? (error as { message?: unknown }).message : undefined
  return typeof message === 'string' && message.trim() ? message.trim() : fallback
}
