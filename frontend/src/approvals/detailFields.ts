// The application part of the detail dialog: business data fields not already shown, in words.
import { parseBeijingTime, formatBeijing } from '@/shared/beijingTime'
import { categoryWord } from './ledgerStatus'

const SHOWN = new Set(['approvalId', 'approvalTitle', 'businessType', 'status', 'stationCode', 'stationName', 'submitterName', 'submitTime'])

const NAMES: Record<string, string> = {
  ledgerCategory: '台账类别', recordNumber: '台账编号', deviceName: '设备', deviceCode: '设备编号', purpose: '申请目的', deadlineHours: '审批时限（小时）',
  factorName: '监测因子', remarks: '备注', amount: '金额', reason: '原因',
}
const PURPOSES: Record<string, string> = { SUBMIT: '提交审核', VOID: '作废', CORRECTION: '更正' }

function valueText(key: string, value: unknown): string {
  if (value === true) return '是'
  if (value === false) return '否'
  if (value === null || value === undefined || value === '') return '—'
  if (key === 'ledgerCategory') return categoryWord(value)
  if (key === 'purpose' && typeof value === 'string') return PURPOSES[value] ?? value
  if (typeof value === 'string') {
    const ms = /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}/.test(value) ? parseBeijingTime(value) : null
    return ms === null ? value : formatBeijing(ms)
  }
  return typeof value === 'object' ? JSON.stringify(value) : String(value)
}

export function businessFields(record: { businessData?: Record<string, unknown> | null }): { label: string; value: string }[] {
  const data = record.businessData ?? {}
  return Object.entries(data)
    .filter(([k]) => !SHOWN.has(k))
    .map(([k, v]) => ({ label: NAMES[k] ?? k, value: valueText(k, v) }))
}

/** The heading of the application part, by what the approval carries. */
export function applicationTitle(record: { approvalDescription?: string | null }, hasFields: boolean): string {
  const text = !!record.approvalDescription?.trim()
  if (text && hasFields) return '申请说明及详情'
  if (text) return '申请说明'
  if (hasFields) return '业务详情'
  return '申请内容'
}
