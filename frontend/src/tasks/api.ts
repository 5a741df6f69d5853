// task-service: work orders, their items, attachments, ledger links, maintenance, check-out
// and approval. Every write goes once, without retry.
import { http } from '@/http'
import { dataOf, type Envelope } from '@/http/envelope'
import type { TaskExecution } from './actions'

export interface WorkOrder {
  id: number
  workflowNo: string | null
  version: number
  type: string
  flowStatus: string
  approvalState: string | null
  approvalId: string | null
  approvalSubmissionPending: boolean | null
  maintenanceState: string | null
  stationCode: string
  stationName: string | null
  startedAt: string | null
  finishedAt: string | null
  planStartTime: string | null
  deadline: string | null
  assigneeName: string | null
  onSite: boolean | null
  completedItems: number | null
  totalItems: number | null
  taskExecution: TaskExecution | null
}

export interface ItemAttachment {
  id: number
  fileName: string
  fileUrl: string
  description: string | null
  size: number | null
}

export interface CheckItem {
  id: number
  workflowId: number
  itemName: string
  inspectionContent: string | null
  deviceCode: string | null
  deviceName: string | null
  deviceModel: string | null
  serialNumber: string | null
  scope: string | null
  status: string
  resultType: string | null
  resultMeaning: string | null
  resultState: number | null
  actualValue: string | null
  remarks: string | null
  recordType: string | null
  attachments: ItemAttachment[] | null
}

export interface RecordLink {
  id: number
  workflowId: number
  itemId: number
  recordType: string
  recordId: number
  recordNumber: string | null
  linkStatus: string
  reason: string | null
  createTime: string | null
}

export interface MaintenancePeriod {
  id: number
  startTime: string | null
  endTime: string | null
}

const W = 'task-service/workflows'
const once = { showErrorMessage: false, retry: false } as const
const read = async <T>(url: string, params?: Record<string, unknown>) => dataOf<T>(await http.get({ url, params, ...once }))
const list = async <T>(url: string, params?: Record<string, unknown>): Promise<T[]> => {
  const data = await read<unknown>(url, params)
  return Array.isArray(data) ? (data as T[]) : []
}
const post = (url: string, data?: unknown, headers?: Record<string, string>) => http.post<Envelope>({ url, data: data ?? {}, headers, ...once })

export const tasksApi = {
  page: async (params: Record<string, unknown>) => read<{ content?: WorkOrder[]; totalElements?: number }>(W, params),
  todos: async (params: Record<string, unknown>) => read<{ content?: unknown[]; totalElements?: number }>('task-service/todos', params),
  order: (id: number) => read<WorkOrder>(`${W}/${id}`),
  withAssignees: (id: number) => read<WorkOrder & { assignees?: { userCode: string; realName: string }[] }>(`${W}/${id}/with-assignees`),
  items: (id: number) => list<CheckItem>(`task-service/workflow-items/task/${id}`),
  completionDetails: (id: number) => read<unknown>(`${W}/${id}/completion-details`),
  completionCheck: (id: number) => read<{ canComplete?: unknown }>(`${W}/${id}/completion-check`),
  checkInRecords: (id: number) => list<Record<string, unknown>>(`${W}/${id}/check-in-records`),
  report: (id: number) => read<unknown>(`${W}/${id}/report`),

  start: (id: number) => post(`${W}/${id}/start`, {}),
  suspend: (id: number) => post(`${W}/${id}/suspend`, { reason: '手动挂起' }),
  resume: (id: number) => post(`${W}/${id}/resume`, { reason: '手动恢复' }),
  complete: (id: number, remarks: string) => post(`${W}/${id}/complete`, { remarks }),
  enterMaintenance: (id: number) => post(`${W}/${id}/maintenance/enter`),
  exitMaintenance: (id: number) => post(`${W}/${id}/maintenance/exit`),
  maintenancePeriods: (id: number) => list<MaintenancePeriod>(`${W}/${id}/maintenance-periods`),
  manualMonitoring: (id: number, periodId: number) => read<Record<string, unknown>>(`${W}/${id}/manual-monitoring`, { periodId }),
  correct: (id: number, version: number, reason: string) => post(`${W}/${id}/correct`, { version, reason }),

  completeItem: (itemId: number, body: { resultState: 0 | 1 | null; actualValue: string | null; remarks: string }) => post(`task-service/workflow-items/${itemId}/complete`, body),
  skipItem: (itemId: number, reason: string) => post(`task-service/workflow-items/${itemId}/skip`, { reason }),
  saveItem: (itemId: number, body: { remarks: string }) => http.put<Envelope>({ url: `task-service/workflow-items/${itemId}`, data: body, ...once }),
  attachments: (itemId: number) => list<ItemAttachment>(`task-service/attachments/workflow-items/${itemId}`),
  uploadAttachment: (itemId: number, file: File, description = '') => {
    const form = new FormData()
    form.append('file', file)
    if (description) form.append('description', description)
    return http.post<Envelope>({ url: `task-service/files/workflow-items/${itemId}/attachments`, data: form, ...once })
  },
  deleteAttachment: (itemId: number, attachmentId: number) =>
    http.delete<Envelope>({ url: `task-service/files/workflow-items/${itemId}/attachments/${attachmentId}`, ...once }),

  links: (workflowId: number, recordType?: string) => list<RecordLink>(`task-service/workflow-record-links/workflow/${workflowId}`, recordType ? { recordType } : undefined),
  itemLinks: (itemId: number) => list<RecordLink>(`task-service/workflow-record-links/item/${itemId}`),
  link: (body: { workflowId: number; itemId: number; recordType: string; recordId: number }) => post('task-service/workflow-record-links', body),
  replaceLink: (linkId: number, recordId: number, reason: string) =>
    post(`task-service/workflow-record-links/${linkId}/replace`, { recordId, reason }, { 'X-Treatment-Entry-Version': '2' }),
  unlink: (linkId: number) => http.delete<Envelope>({ url: `task-service/workflow-record-links/${linkId}`, ...once }),

  submitApproval: (workflowId: number, comment: string) => post('task-service/workflow-approval/submit', { workflowId, comment }),
  recallApproval: (workflowId: number, comment: string) => post('task-service/workflow-approval/recall', { workflowId, comment }),

  checkOut: (body: { latitude: number; longitude: number; stationCode: string; completeWorkflowIds: number[] }) => post('task-service/check-ins/check-out', body),
  supplementary: (stationCode: string, supplementaryReason: string, workflowId: number) =>
    post('task-service/check-ins/supplementary', { stationCode, supplementaryReason, workflowStartItems: [{ workflowId }] }),
}

/** Records of a ledger at a station, newest first, to link one that exists. */
export async function stationRecords(listUrl: string, stationCode: string): Promise<{ id: number; recordNumber: string; deviceName?: string; ledgerStatus?: string }[]> {
  const data = dataOf<{ content?: unknown }>(await http.get({ url: listUrl, params: { stationCode, page: 0, size: 50 }, ...once }))
  return Array.isArray(data?.content) ? (data.content as { id: number; recordNumber: string }[]) : []
}
