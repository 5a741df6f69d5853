// Rules of the organisation guide: the guide marker, the credit code, the join
// applications and the search answers.

import { CLIENT_REALM } from '@/shell/identity'

export const CREDIT_CODE_PATTERN = /^[0-9A-HJ-NPQRTUWXY]{18}$/i

/** Storage key that records that this account dismissed the guide. */
export function guideMarkerKey(profile: { userCode?: unknown; userId?: unknown } | null | undefined): string {
  const userCode = profile?.userCode
  const userId = profile?.userId
  const who = typeof userCode === 'string' && userCode !== '' ? userCode : userId !== undefined && userId !== null && userId !== '' ? userId : ''
  return 'business-guide:account:' + JSON.stringify([CLIENT_REALM, who])
}

export function creditCodeError(value: string): string {
  const v = (value ?? '').trim()
  if (v === '') return '请输入统一社会信用代码'
  return CREDIT_CODE_PATTERN.test(v) ? '' : '请输入有效的 18 位统一社会信用代码'
}

export function orgNameError(value: string): string {
  return (value ?? '').trim() === '' ? '请输入组织名称' : ''
}

/** Query of the create call: the credit code upper-cased, the pending invitation when there is one. */
export function createOrgQuery(
  form: { orgName: string; creditCode: string; orgType: string },
  options: { platformCode?: string; inviteCode?: string | null } = {},
): Record<string, string> {
  const query: Record<string, string> = {
    orgName: form.orgName.trim(),
    orgType: form.orgType,
    creditCode: form.creditCode.trim().toUpperCase(),
  }
  if (options.platformCode) query.platformCode = options.platformCode
  if (options.inviteCode) query.inviteCode = options.inviteCode
  return query
}

export interface JoinApplication {
  id?: unknown
  orgCode?: unknown
  status?: unknown
  approveRemarks?: unknown
  [key: string]: unknown
}

export function applicationTag(status: unknown): { label: string; tone: 'success' | 'danger' | 'warning' } {
  if (status === 'APPROVED') return { label: '已通过', tone: 'success' }
  if (status === 'REJECTED') return { label: '已驳回', tone: 'danger' }
  return { label: '待审批', tone: 'warning' }
}

export function hasPendingApplication(apps: readonly JoinApplication[], orgCode: unknown): boolean {
  return apps.some((a) => a.orgCode === orgCode && a.status === 'PENDING')
}

export function hasApproved(apps: readonly JoinApplication[]): boolean {
  return apps.some((a) => a.status === 'APPROVED')
}

export const SEARCH_FAILED = '组织搜索失败，请重试'

/** The organisations of a search answer; anything but `code` 200 with a list fails. */
export function searchResults(answer: unknown): Array<Record<string, unknown>> {
  const a = answer && typeof answer === 'object' ? (answer as { code?: unknown; data?: unknown }) : {}
  if (Number(a.code) !== 200 || !Array.isArray(a.data)) throw new Error(SEARCH_FAILED)
  return a.data as Array<Record<string, unknown>>
}

/** Hands out tickets; only the newest one counts. */
export function latestOnly() {
  let last = 0
  return {
    take: () => ++last,
    isLatest: (ticket: number) => ticket === last,
    invalidate: () => void ++last,
  }
}
