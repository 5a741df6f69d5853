// Access applications of new HJ 212-2025 devices.
import type { Tone } from './mnOwnership'

export interface ApplicationForm {
  deviceSn: string
  initialKey: string
  skCreateTime: string
  stationName: string
  stationCode: string
  accessPassword: string
}

export const emptyApplication = (): ApplicationForm => ({
  deviceSn: '',
  initialKey: '',
  skCreateTime: '',
  stationName: '',
  stationCode: '',
  accessPassword: '',
})

export const KEY_TIME_WARNING = '密钥创建时间格式应为 YYYYMMDDhhmmss[SSS]'

/** Field errors; the key time is checked separately (it warns and stops the submission). */
export function validateApplication(form: ApplicationForm): Partial<Record<keyof ApplicationForm, string>> {
  const errors: Partial<Record<keyof ApplicationForm, string>> = {}
  const sn = form.deviceSn.trim()
  if (!sn) errors.deviceSn = '请输入设备 SN'
  else if (sn.length > 64) errors.deviceSn = '设备 SN 不能超过64个字符'
  const key = form.initialKey.trim()
  if (!key) errors.initialKey = '请输入 16 位初始密钥'
  else if (key.length !== 16) errors.initialKey = '初始密钥须为 16 位字符（0-9/a-z/A-Z）'
  const name = form.stationName.trim()
  if (!name) errors.stationName = '请输入站点名称'
  else if (name.length > 200) errors.stationName = '站点名称不能超过200个字符'
  return errors
}

/** A given key creation time must be 14 or 17 digits. */
export function keyTimeValid(value: string): boolean {
  const v = value.trim()
  return v === '' || /^(\d{14}|\d{17})$/.test(v)
}

/** Trimmed values; empty optional values are left out. */
export function applicationRequest(form: ApplicationForm): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [key, value] of Object.entries(form)) {
    const v = String(value ?? '').trim()
    if (v !== '') out[key] = v
  }
  return out
}

export const PROVISION_STATUS: Record<string, { label: string; tone: Tone; mnText: string }> = {
  PENDING_APPROVAL: { label: '待审批', tone: 'warning', mnText: '审批通过后分配' },
  APPROVED: { label: '已通过待接入', tone: 'primary', mnText: '设备通电后自动分配' },
  REGISTERED: { label: '待接入', tone: 'warning', mnText: '—' },
  ACTIVATED: { label: '已赋码', tone: 'success', mnText: '—' },
  REJECTED: { label: '已驳回', tone: 'danger', mnText: '申请已驳回，不分配 MN' },
}

export function provisionStatus(status: unknown): { label: string; tone: Tone; mnText: string } {
  const s = typeof status === 'string' ? status : status === null || status === undefined ? '' : String(status)
  return PROVISION_STATUS[s] ?? { label: s, tone: 'warning', mnText: '—' }
}

export const STATUS_FILTERS: { label: string; value: string }[] = [
  { label: '全部', value: '' },
  { label: '待审批', value: 'PENDING_APPROVAL' },
  { label: '待接入', value: 'APPROVED' },
  { label: '已赋码', value: 'ACTIVATED' },
  { label: '已驳回', value: 'REJECTED' },
]

/** First 19 characters after the first "T" becomes a space; empty shows "—". */
export function applicationTime(value: unknown): string {
  const v = typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value)
  if (!v.trim()) return '—'
  return v.replace('T', ' ').slice(0, 19)
}

