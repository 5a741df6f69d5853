// The approval service and the ledger approval calls of station-service.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'

export interface Approval {
  approvalId: string
  approvalTitle: string | null
  businessType: string
  businessId: string
  status: string
  priority: string | null
  stationCode: string | null
  stationName: string | null
  submitterId: number | string | null
  submitterName: string | null
  submitTime: string | null
  completeTime: string | null
  currentStep: string | null
  currentApproverName: string | null
  totalApprovers: number | null
  approvedCount: number | null
  processedCount: number | null
  rejectedCount: number | null
  approvalMode: string | null
  approvalDescription: string | null
  businessData: Record<string, unknown> | null
  attachments: string[] | null
  approveComment: string | null
  rejectReason: string | null
}

export interface HistoryEntry {
  action: string
  operatorName: string | null
  comment: string | null
  actionTime: string | null
  durationMinutes: number | null
  processedCount: number | null
  totalApprovers: number | null
}

export interface ApprovalPage {
  content: Approval[]
  totalElements: number
}

const A = 'approval-service/approvals'
const quiet = { showErrorMessage: false, retry: false }

/** The centre's lists; this service counts pages from 1. */
export async function approvalList(which: 'pending' | 'submissions', page: number, size: number, filters: Record<string, unknown>): Promise<ApprovalPage> {
  const data = dataOf<{ content?: Approval[]; totalElements?: number }>(await http.get({ url: `${A}/${which}`, params: { page, size, ...filters }, showErrorMessage: false }))
  return { content: Array.isArray(data?.content) ? data.content : [], totalElements: typeof data?.totalElements === 'number' ? data.totalElements : 0 }
}

export async function approvalStatistics(): Promise<Record<string, unknown>> {
  return dataOf<Record<string, unknown>>(await http.get({ url: `${A}/statistics`, showErrorMessage: false })) ?? {}
}

export async function approvalDetail(id: string): Promise<Approval> {
  return dataOf<Approval>(await http.get({ url: `${A}/${encodeURIComponent(id)}`, showErrorMessage: false }))
}

export async function approvalHistory(id: string): Promise<HistoryEntry[]> {
  const data = dataOf<unknown>(await http.get({ url: `${A}/${encodeURIComponent(id)}/history`, showErrorMessage: false }))
  return Array.isArray(data) ? (data as HistoryEntry[]) : []
}

export async function approvalActionContext(id: string): Promise<Record<string, unknown>> {
  return dataOf<Record<string, unknown>>(await http.get({ url: `${A}/${encodeURIComponent(id)}/action-context`, showErrorMessage: false })) ?? {}
}

export async function approvalAction(id: string, action: 'approve' | 'reject' | 'withdraw' | 'cancel', body: Record<string, unknown>): Promise<Approval> {
  return dataOf<Approval>(await http.post({ url: `${A}/${encodeURIComponent(id)}/${action}`, data: body, ...quiet }))
}

export async function submitFreeApproval(body: Record<string, unknown>): Promise<Approval> {
  return dataOf<Approval>(await http.post({ url: `${A}/submit`, data: body, ...quiet }))
}

// ---- ledger approval (station-service)

export type LedgerApprovalCall = 'submit' | 'context' | 'submission' | 'approve' | 'reject' | 'recall' | 'cancel-pending' | 'void' | 'void-request' | 'correct'

/** One call of the ledger approval procedure: one attempt, no automatic message. */
export async function ledgerApproval(call: LedgerApprovalCall, body: Record<string, unknown>): Promise<unknown> {
  return dataOf<unknown>(await http.post({ url: `station-service/ledger-approval/${call}`, data: body, ...quiet }))
}
