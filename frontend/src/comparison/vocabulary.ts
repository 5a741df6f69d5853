// Names and labels of comparison records.
import type { Option } from '@/ledger/vocabulary'

type Tone = NonNullable<Option['tone']>

export const COMPARISON_TYPES = [
  { value: 'DAILY', label: '日常比对' },
  { value: 'WEEKLY', label: '周比对' },
  { value: 'MONTHLY', label: '月比对' },
  { value: 'QUARTERLY', label: '季度比对' },
  { value: 'ANNUAL', label: '年度比对' },
  { value: 'SPECIAL', label: '专项比对' },
  { value: 'ACCEPTANCE', label: '验收比对' },
] as const
/** the form offers monthly (the default) and quarterly only */
export const FORM_COMPARISON_TYPES = [
  { value: 'MONTHLY', label: '月度比对' },
  { value: 'QUARTERLY', label: '季度比对' },
] as const
export const FORM_ENTRY_MODES = [
  { value: 'NORMAL', label: '正常录入' },
  { value: 'SUPPLEMENTARY', label: '补录' },
] as const
export const ENTRY_MODE_LABELS: Record<string, string> = { NORMAL: '正常录入', SUPPLEMENTARY: '补录', SYSTEM: '系统自动生成' }

export const comparisonTypeLabel = (v: unknown) => COMPARISON_TYPES.find((t) => t.value === v)?.label ?? (typeof v === 'string' && v ? v : '—')

export const WORKFLOW_MODES: Record<string, { mode: string; label: string }[]> = {
  FLOW: [{ mode: 'FLOW', label: '流量比对' }],
  PH_TEMPERATURE: [{ mode: 'PH', label: 'pH/水温比对' }],
  WATER_QUALITY: [
    { mode: 'ACTUAL_SAMPLE', label: '实际水样比对' },
    { mode: 'STANDARD_SAMPLE', label: '标准溶液比对' },
  ],
}

export const DETAIL_TYPES: Record<string, { label: string; formLabel: string; order: number }> = {
  RANGE50_CHECK: { label: '量程核查', formLabel: '量程核查引用', order: 0 },
  PRE_TEST: { label: '预比对', formLabel: '初测 / 预比对', order: 1 },
  FORMAL: { label: '正式测量', formLabel: '正式测量', order: 2 },
  FLOW_LEVEL: { label: '液位', formLabel: '水位测量', order: 2 },
  FLOW_RATE: { label: '累计流量', formLabel: '流量累计测量', order: 3 },
  PH_CHECK: { label: 'pH', formLabel: 'pH测量', order: 2 },
  TEMP_CHECK: { label: '温度', formLabel: '温度测量', order: 2 },
}

/** Rows of one item: by type order, then time (missing last), then group number. */
export function detailOrder<T extends { detailType?: unknown; measurementTime?: unknown; sequenceNumber?: unknown }>(rows: readonly T[]): T[] {
  const order = (r: T) => DETAIL_TYPES[String(r.detailType)]?.order ?? 9
  const time = (r: T) => (typeof r.measurementTime === 'string' && r.measurementTime ? r.measurementTime : null)
  return [...rows].sort((a, b) => {
    if (order(a) !== order(b)) return order(a) - order(b)
    const ta = time(a)
    const tb = time(b)
    if (ta !== tb) {
      if (ta === null) return 1
      if (tb === null) return -1
      return ta < tb ? -1 : 1
    }
    return Number(a.sequenceNumber ?? 0) - Number(b.sequenceNumber ?? 0)
  })
}

const FIELD_LEDGER: Record<string, string> = {
  DRAFT: '现场待完成', COMPLETED: '现场待提交审核', IN_REVIEW: '现场审核中', REVIEWED: '现场已审核', IN_APPROVAL: '现场审批中',
  APPROVED: '现场审批通过', REJECTED: '现场审批驳回', WITHDRAWN: '现场审批已撤回', VOID: '已作废',
}

/** Ledger status of a record whose field data are approved apart from the laboratory results. */
export const fieldLedgerLabel = (status: unknown) => FIELD_LEDGER[String(status)] ?? '现场数据'

export function fieldResultLine(r: { ledgerStatus?: unknown; labResultPending?: unknown; resultStatus?: unknown }): string {
  if (r.ledgerStatus === 'VOID') return '已作废'
  if (r.labResultPending === true) return '结果来源待复核'
  if (r.resultStatus === 'COMPLETED') return '比对结果已汇合'
  if (r.ledgerStatus === 'APPROVED') return '现场已批准，待实验室批准结果'
  return '双方分别审核，通过后自动汇合判定'
}

export function passedLabel(isPassed: unknown): { text: string; tone: Tone } {
  if (isPassed === 'Y') return { text: '合格', tone: 'success' }
  if (isPassed === 'N') return { text: '不合格', tone: 'danger' }
  return { text: '待判定', tone: 'info' }
}
