// Names and labels of the treatment ledgers: categories, their detail fields, statuses and options.

export const KINDS = ['OPERATION', 'FLOW', 'DOSING', 'SLUDGE', 'ENERGY', 'HANDOVER', 'WATER_QUALITY'] as const
export type Kind = (typeof KINDS)[number]

export const KIND_LABELS: Record<Kind, string> = {
  OPERATION: '设备运行',
  FLOW: '处理量',
  DOSING: '加药',
  SLUDGE: '污泥',
  ENERGY: '能耗',
  HANDOVER: '交接班',
  WATER_QUALITY: '水质测量',
}

/** Categories whose records must carry a statistics (or hand-over) window. */
export const WINDOW_KINDS: readonly Kind[] = ['FLOW', 'ENERGY', 'HANDOVER']

export const isKind = (v: unknown): v is Kind => typeof v === 'string' && (KINDS as readonly string[]).includes(v)

export interface FieldDef {
  key: string
  label: string
  type: 'select' | 'number' | 'text'
  options?: readonly string[]
  required?: boolean
}

const f = (key: string, label: string, type: FieldDef['type'], extra: Partial<FieldDef> = {}): FieldDef => ({ key, label, type, ...extra })

const READINGS: FieldDef[] = [
  f('startReading', '起始读数', 'number'),
  f('endReading', '结束读数', 'number'),
  f('resetReason', '回零/换表说明', 'text'),
  f('missingReason', '缺测原因（未取得数值时必填）', 'text'),
]

export const FIELDS: Record<Kind, readonly FieldDef[]> = {
  OPERATION: [
    f('result', '检查结论', 'select', { options: ['NORMAL', 'ABNORMAL'] }),
    f('state', '运行状态', 'select', { options: ['RUNNING', 'STOPPED', 'STANDBY', 'FAULT', 'MAINTENANCE', 'UNKNOWN'], required: true }),
    f('runtimeHours', '累计运行小时', 'number'),
    f('current', '电流 A', 'number'),
    f('temperature', '温度 ℃', 'number'),
    f('finding', '现场现象', 'text'),
    f('action', '处理措施', 'text'),
  ],
  FLOW: [f('direction', '流向', 'select', { options: ['INLET', 'OUTLET', 'RECYCLE'], required: true }), f('meterCode', '表计编号', 'text'), ...READINGS],
  DOSING: [
    f('chemicalName', '药剂名称', 'text', { required: true }),
    f('concentration', '浓度 %', 'number'),
    f('batchNumber', '批号', 'text'),
    f('stockRecordNumber', '领用单号', 'text'),
    f('method', '投加方式', 'text'),
  ],
  SLUDGE: [
    f('action', '污泥作业', 'select', { options: ['DISCHARGE', 'RETURN', 'DEWATER', 'TRANSPORT'], required: true }),
    f('moisturePercent', '含水率 %', 'number'),
    f('destination', '去向', 'text'),
    f('carrier', '承运人/车辆', 'text'),
    f('manifestNumber', '转运凭证号', 'text'),
  ],
  ENERGY: [
    f('energyType', '能源类型', 'select', { options: ['ELECTRICITY', 'WATER', 'GAS', 'OTHER'], required: true }),
    f('meterCode', '表计编号', 'text', { required: true }),
    f('meterScope', '计量层级', 'select', { options: ['STATION_TOTAL', 'UNIT', 'DEVICE'], required: true }),
    ...READINGS,
  ],
  HANDOVER: [
    f('receiverCode', '接班人员', 'text', { required: true }),
    f('operatingSummary', '运行情况', 'text', { required: true }),
    f('openIssues', '遗留问题', 'text'),
    f('pendingWorkflows', '待办工单编号', 'text'),
    f('temporaryMeasures', '临时措施', 'text'),
  ],
  WATER_QUALITY: [
    f('method', '测量方法', 'text', { required: true }),
    f('sampleCode', '样品编号', 'text'),
    f('instrument', '手持仪器/方法依据', 'text'),
    f('qualityReason', '质量异常说明（无效时必填）', 'text'),
    f('remark', '测量说明', 'text'),
  ],
}

const VALUE_LABELS: Record<string, string> = {
  NORMAL: '正常', ABNORMAL: '异常', UNKNOWN: '未知，待补证', RUNNING: '运行', STOPPED: '停机', STANDBY: '备用', FAULT: '故障',
  MAINTENANCE: '维保', INLET: '进水', OUTLET: '出水', RECYCLE: '回流', DISCHARGE: '排泥', RETURN: '回流', DEWATER: '脱水',
  TRANSPORT: '外运', ELECTRICITY: '电', WATER: '水',
}

export const valueLabel = (v: unknown): string => (v == null ? '' : VALUE_LABELS[String(v)] ?? String(v))

export const TARGET_TYPES = ['STATION', 'PROCESS_UNIT', 'DEVICE', 'MEASUREMENT_POINT'] as const
export type TargetType = (typeof TARGET_TYPES)[number]

export const SOURCE_TYPE_LABELS: Record<string, string> = {
  STATION_MEASUREMENT: '已确认现场测量',
  MANUAL: '人工实测',
  ONLINE_CONFIRMED: '在线数据人工确认',
  AUTO: '自动回填',
  LAB_RESULT: '实验室批准结果',
}

export const QUALITY_FLAGS = ['N', 'INVALID', 'UNKNOWN'] as const

const STATUS_LABELS: Record<string, string> = {
  DRAFT: '待确认', COMPLETED: '待提交审核', CONFIRMED: '待提交审核', PENDING: '待审核', IN_REVIEW: '待审核', IN_APPROVAL: '待审批',
  APPROVED: '已归档', REVIEWED: '已归档', REJECTED: '驳回待修改', WITHDRAWN: '已撤回', VOID: '已作废',
}

export const STATUS_FILTERS: readonly { value: string; label: string }[] = [
  { value: 'DRAFT', label: '草稿' },
  { value: 'COMPLETED', label: '已确认' },
  { value: 'IN_APPROVAL', label: '审批中' },
  { value: 'APPROVED', label: '已批准' },
  { value: 'REJECTED', label: '已驳回' },
  { value: 'VOID', label: '已作废' },
]

export const EXCEPTION_LEVELS: readonly { value: string; label: string }[] = [
  { value: 'LOW', label: '低' },
  { value: 'MEDIUM', label: '中' },
  { value: 'HIGH', label: '高' },
  { value: 'CRITICAL', label: '严重' },
]

export interface RecordStatusView {
  kind?: string | null
  ledgerStatus?: string | null
  status?: string | null
  confirmedBy?: string | null
  acceptedBy?: string | null
}

/** A record's status: `ledgerStatus`, else `status`, else a draft. */
export const statusOf = (r: RecordStatusView): string => r.ledgerStatus || r.status || 'DRAFT'

const filled = (v: unknown) => typeof v === 'string' ? v.trim() !== '' : v != null

export const isConfirmedRecord = (r: RecordStatusView): boolean => filled(r.confirmedBy) || ['CONFIRMED', 'COMPLETED'].includes(statusOf(r))

export function statusLabel(r: RecordStatusView): string {
  const status = statusOf(r)
  if (r.kind === 'HANDOVER' && isConfirmedRecord(r) && !filled(r.acceptedBy) && status !== 'VOID') return '已交出，待接班'
  return STATUS_LABELS[status] ?? status
}
