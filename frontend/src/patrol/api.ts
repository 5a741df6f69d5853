// Inspection records of task-service: the ledger a finished work-order execution leaves.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'

export interface InspectionItem {
  itemName: string
  content: string | null
  itemStatus: string | null
  resultState: unknown
  resultType: string | null
  attachments: { fileUrl: string; originalName: string | null }[] | null
}

export interface InspectionRecord {
  id: number
  recordNumber: string
  workflowNo: string
  executionRound: number | null
  isCurrentRound: boolean
  stationCode: string
  stationName: string | null
  flowKind: string | null
  flowStatus: string | null
  finishedAt: string | null
  overdueAt: string | null
  totalCheckCount: number | null
  completedCheckCount: number | null
  recordedCheckCount: number | null
  passedCheckCount: number | null
  abnormalCheckCount: number | null
  executorName: string | null
  submitterName: string | null
  approvalState: string | null
  source: string | null
  items: InspectionItem[] | null
}

export interface InspectionPage {
  content: InspectionRecord[]
  totalElements: number
}

const T = 'task-service'

export const inspectionApi = {
  /** `page` counts from 1 here and from 0 on the wire */
  async list(params: { page: number; size: number; keyword?: string; stationCode?: string }): Promise<InspectionPage> {
    const query: Record<string, unknown> = { page: params.page - 1, size: params.size }
    if (params.keyword) query.keyword = params.keyword
    if (params.stationCode) query.stationCode = params.stationCode
    const page = dataOf<InspectionPage>(await http.get({ url: `${T}/inspection-records`, params: query }))
    return { content: Array.isArray(page?.content) ? page.content : [], totalElements: typeof page?.totalElements === 'number' ? page.totalElements : 0 }
  },
  read: async (recordNumber: string) => dataOf<InspectionRecord>(await http.get({ url: `${T}/inspection-records/${encodeURIComponent(recordNumber)}`, showErrorMessage: false })),
  savePdf: (recordNumber: string) => http.download({ url: `${T}/inspection-records/${encodeURIComponent(recordNumber)}/pdf` }, `巡检台账-${recordNumber}.pdf`),
  saveMonthlySheet: (stationCode: string, month: string) =>
    http.download({ url: `${T}/reports/monthly-sheet`, params: { stationCode, month } }, `月度运维记录_${stationCode}_${month}.pdf`),
  /** the work order's approval; the report shows the answer itself */
  approval: async (action: 'submit' | 'recall', workflowId: number, comment = '') =>
    dataOf<{ workflowId: number; approvalState: string }>(await http.post({ url: `${T}/workflow-approval/${action}`, data: { workflowId, comment }, retry: false, showErrorMessage: false })),
}
