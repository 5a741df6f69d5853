// Labels of the calibration, verification, exception and repair ledgers.

export interface Option {
  value: string
  label: string
  tone?: 'success' | 'warning' | 'danger' | 'info' | 'primary'
}

const label = (options: readonly Option[], value: unknown, other = ''): string =>
  options.find((o) => o.value === value)?.label ?? (other || (typeof value === 'string' ? value : ''))
export const labelOf = label
export const toneOf = (options: readonly Option[], value: unknown): Option['tone'] => options.find((o) => o.value === value)?.tone ?? 'info'

export const CALIBRATION_METHODS: readonly Option[] = [
  { value: 'ZERO_CALIBRATION', label: '零点校准' },
  { value: 'SPAN_CALIBRATION', label: '量程校准' },
  { value: 'MULTI_POINT_CALIBRATION', label: '多点校准' },
  { value: 'LINEARITY_CALIBRATION', label: '线性校准' },
  { value: 'ACCURACY_CALIBRATION', label: '准确度校准' },
  { value: 'REPEATABILITY_CALIBRATION', label: '重复性校准' },
  { value: 'SENSITIVITY_CALIBRATION', label: '灵敏度校准' },
  { value: 'MAINTENANCE_CALIBRATION', label: '维护校准' },
  { value: 'SITE_CALIBRATION', label: '现场校准' },
]
export const CALIBRATION_TYPES: readonly Option[] = [
  { value: 'AUTO', label: '自动校准' },
  { value: 'MANUAL', label: '手动校准' },
]
export const calibrationTypeLabel = (v: unknown) => label(CALIBRATION_TYPES, v, '其他')

export const VERIFICATION_METHODS: readonly Option[] = [
  { value: 'routine_verification', label: '常规核查' },
  { value: 'performance_verification', label: '性能核查' },
  { value: 'accuracy_verification', label: '准确性核查' },
]
export const VERIFICATION_TYPES: readonly Option[] = [
  { value: 'AUTO', label: '自动' },
  { value: 'MANUAL', label: '手动' },
]
export const verificationTypeLabel = (v: unknown) => label(VERIFICATION_TYPES, v, '其他')

/** Result of a calibration ("待审核" while not judged) or a verification ("待判定"). */
export function passLabel(isPassed: unknown, undecided: '待审核' | '待判定'): { text: string; tone: Option['tone'] } {
  if (isPassed === true) return { text: '合格', tone: 'success' }
  if (isPassed === false) return { text: '不合格', tone: 'danger' }
  return { text: undecided, tone: 'info' }
}

export const ENTRY_MODES: readonly Option[] = [
  { value: 'NORMAL', label: '正常录入（要求在站）' },
  { value: 'SUPPLEMENTARY', label: '补录（同样要求在站）' },
]
export const SUPPLEMENTARY_NOTE = '补录仅标记记录来源，仍需在对应站点打卡进站'
/** Read-only views name the source of a record. */
export function entryModeLabel(v: unknown): string {
  return v === 'SUPPLEMENTARY' ? '补录' : v === 'SYSTEM' ? '系统自动生成' : '正常'
}

export const EXCEPTION_TYPES: readonly (Option & { dataRelated: boolean })[] = [
  { value: 'DATA_ANOMALY', label: '数据异常', dataRelated: true, tone: 'warning' },
  { value: 'THRESHOLD_EXCEEDED', label: '阈值超标', dataRelated: true, tone: 'danger' },
  { value: 'CALIBRATION_ERROR', label: '校准异常', dataRelated: true, tone: 'warning' },
  { value: 'DEVICE_MALFUNCTION', label: '设备故障', dataRelated: false, tone: 'danger' },
  { value: 'COMMUNICATION_ERROR', label: '通信错误', dataRelated: false, tone: 'danger' },
  { value: 'NETWORK_ERROR', label: '网络异常', dataRelated: false, tone: 'warning' },
  { value: 'POWER_OUTAGE', label: '电源中断', dataRelated: false, tone: 'danger' },
  { value: 'SENSOR_ERROR', label: '传感器错误', dataRelated: false, tone: 'danger' },
  { value: 'MAINTENANCE_REQUIRED', label: '需要维护', dataRelated: false, tone: 'warning' },
  { value: 'OTHER', label: '其他', dataRelated: false, tone: 'info' },
]
export const EXCEPTION_LEVELS: readonly Option[] = [
  { value: 'LOW', label: '低', tone: 'info' },
  { value: 'MEDIUM', label: '中', tone: 'warning' },
  { value: 'HIGH', label: '高', tone: 'danger' },
  { value: 'CRITICAL', label: '严重', tone: 'danger' },
]
export const EXCEPTION_STATUSES: readonly Option[] = [
  { value: 'PENDING', label: '待处理', tone: 'warning' },
  { value: 'IN_PROGRESS', label: '处理中', tone: 'primary' },
  { value: 'RESOLVED', label: '已解决', tone: 'success' },
  { value: 'COMPLETED', label: '已完成', tone: 'success' },
]

export const MAINTENANCE_TYPES: readonly Option[] = [
  { value: 'CORRECTIVE', label: '故障维修' },
  { value: 'PREVENTIVE', label: '预防性维护' },
  { value: 'PREDICTIVE', label: '预测性维护' },
  { value: 'EMERGENCY', label: '应急维修' },
  { value: 'CALIBRATION', label: '校准维护' },
  { value: 'UPGRADE', label: '升级改造' },
  { value: 'ROUTINE', label: '日常维护' },
  { value: 'OVERHAUL', label: '大修' },
  { value: 'INSPECTION', label: '检查' },
  { value: 'CLEANING', label: '清洁维护' },
]
export const REPAIR_STATUSES: readonly Option[] = [
  { value: 'DRAFT', label: '草稿', tone: 'info' },
  { value: 'IN_PROGRESS', label: '维修中', tone: 'warning' },
  { value: 'COMPLETED', label: '已完成', tone: 'success' },
  { value: 'ACCEPTED', label: '已验收', tone: 'success' },
  { value: 'REJECTED', label: '已驳回', tone: 'danger' },
  { value: 'ON_HOLD', label: '暂停', tone: 'info' },
  { value: 'CANCELLED', label: '已取消', tone: 'info' },
]
export const REPAIR_RESULTS: readonly Option[] = [
  { value: 'FIXED', label: '已修复' },
  { value: 'PARTIALLY_FIXED', label: '部分修复' },
  { value: 'TEMPORARY_FIXED', label: '临时修复' },
  { value: 'NOT_FIXED', label: '未修复' },
  { value: 'REPLACED', label: '已更换' },
  { value: 'MAINTAINED', label: '已保养' },
  { value: 'INSPECTED', label: '已检查' },
  { value: 'CALIBRATED', label: '已校准' },
  { value: 'UPGRADED', label: '已升级' },
  { value: 'PENDING', label: '待处理' },
  { value: 'CANCELLED', label: '已取消' },
]
export const AUTHORITY_APPROVAL: readonly Option[] = [
  { value: '', label: '无' },
  { value: 'PENDING', label: '待批' },
  { value: 'APPROVED', label: '已批' },
  { value: 'NOT_REQUIRED', label: '无需审批' },
]
