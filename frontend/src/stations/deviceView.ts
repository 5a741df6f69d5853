// What the device detail shows of a device record and of its range check, in words a user reads.
import { deviceStatusView, fitExplanation, type StatusView } from './vocabulary'

type Loose = Record<string, unknown>

const FIELD_LABELS: ReadonlyArray<readonly [string, string]> = [
  ['model', '型号'],
  ['manufacturer', '生产厂家'],
  ['serialNumber', '出厂编号'],
  ['installDate', '安装日期'],
  ['productionDate', '生产日期'],
  ['description', '说明'],
]

export interface DeviceField {
  label: string
  value: string
}

const shown = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

/** The labelled descriptive fields of a device; fields without a label of ours are not shown. */
export function deviceFields(device: Loose): DeviceField[] {
  return FIELD_LABELS.map(([key, label]) => ({ label, value: shown(device[key]) || '—' })).filter(
    (f, i) => f.value !== '—' || i < 4,
  )
}

export const deviceStatus = (device: Loose): StatusView => deviceStatusView(device.status)

export interface ComplianceView {
  label: string
  tone: StatusView['tone']
  summary: string
  issues: string[]
}

/** The range check of a device as a verdict with its reasons. */
export function complianceView(check: Loose | null | undefined): ComplianceView | null {
  if (!check || typeof check.compliant !== 'boolean') return null
  const issues = Array.isArray(check.issues) ? check.issues.map((i) => shown(i) || (i && typeof i === 'object' ? shown((i as Loose).message) : '')).filter(Boolean) : []
  const count = typeof check.checkedFactors === 'number' ? check.checkedFactors : Array.isArray(check.checkedFactors) ? check.checkedFactors.length : null
  const summary = count === null ? '' : count === 0 ? '该设备未配置需核对量程的监测因子' : `已核对 ${count} 个监测因子的量程`
  if (check.compliant) return { label: '量程符合', tone: 'success', summary, issues }
  return { label: '量程不符合', tone: 'danger', summary, issues: issues.length ? issues : ['服务未给出不符合的原因'] }
}

export interface FitView {
  fits: boolean
  text: string
}

/** Whether the device's type may sit at its station's type, with the reason when it may not. */
export function stationFit(deviceType: unknown, stationType: unknown): FitView | null {
  if (!shown(stationType)) return null
  const reason = fitExplanation(deviceType, stationType)
  return reason ? { fits: false, text: reason } : { fits: true, text: '设备类型与站点类型匹配' }
}
