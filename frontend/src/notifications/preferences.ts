// Notification preferences: channels, switches, quiet hours, and the body that saves them.

export const CHANNELS: Readonly<Record<string, string>> = Object.freeze({
  SYSTEM: '站内通知',
  EMAIL: '邮件',
  SMS: '短信',
  WECHAT: '微信',
})

export const SWITCHES = [
  'enabled',
  'taskEnabled',
  'approvalEnabled',
  'contractEnabled',
  'stationEnabled',
  'alarmEnabled',
  'systemEnabled',
] as const
export type SwitchKey = (typeof SWITCHES)[number]

export const SWITCH_LABELS: Readonly<Record<SwitchKey, string>> = Object.freeze({
  enabled: '接收通知',
  taskEnabled: '任务通知',
  approvalEnabled: '审批通知',
  contractEnabled: '合同通知',
  stationEnabled: '站点通知',
  alarmEnabled: '告警通知',
  systemEnabled: '系统通知',
})

export interface PreferenceForm {
  switches: Record<SwitchKey, boolean>
  channels: string[]
  emailQuietEnabled: boolean
  startHour: number
  endHour: number
}

export class PreferenceFormatError extends Error {}

const refuse = (message: string): never => {
  throw new PreferenceFormatError(message)
}

/** The available channels: a list of known channel codes. */
export function checkChannels(value: unknown): string[] {
  if (!Array.isArray(value) || !value.every((c) => typeof c === 'string' && c in CHANNELS)) refuse('通知渠道能力格式错误')
  return [...new Set(value as string[])]
}

/** The stored channel list: a JSON array of texts, or a comma-separated text. */
function storedChannels(value: unknown): string[] {
  if (typeof value !== 'string') return refuse('通知渠道设置格式错误')
  const text = value.trim()
  if (text.startsWith('[')) {
    let list: unknown
    try {
      list = JSON.parse(text)
    } catch {
      return refuse('通知渠道设置格式错误')
    }
    if (!Array.isArray(list) || !list.every((c) => typeof c === 'string')) return refuse('通知渠道设置格式错误')
    return list as string[]
  }
  return text === '' ? [] : text.split(',')
}

const isHour = (v: unknown) => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= 23

/** Checks a preferences answer for the given user and turns it into the form. */
export function readPreferences(data: unknown, userCode: string, available: readonly string[]): PreferenceForm {
  if (!data || typeof data !== 'object' || Array.isArray(data)) refuse('通知偏好格式错误')
  const d = data as Record<string, unknown>
  if (d.userCode !== userCode) refuse('通知偏好所属用户不一致，请重新加载')
  const switches = {} as Record<SwitchKey, boolean>
  for (const key of SWITCHES) {
    if (typeof d[key] !== 'boolean') refuse('通知开关格式错误')
    switches[key] = d[key] as boolean
  }
  const raw = storedChannels(d.enabledChannels)
  const start = d.emailQuietStartHour
  const end = d.emailQuietEndHour
  const bothNull = (start === null || start === undefined) && (end === null || end === undefined)
  if (!bothNull && !(isHour(start) && isHour(end))) refuse('邮件免打扰时段格式错误')
  // An empty stored list means every available channel; "NONE" and unknown codes drop out.
  const cleaned = raw.map((c) => c.trim().toUpperCase()).filter((c) => available.includes(c))
  const channels = raw.length === 0 ? [...available] : [...new Set(cleaned)]
  return {
    switches,
    channels,
    emailQuietEnabled: d.emailQuietEnabled === true,
    startHour: bothNull ? 22 : (start as number),
    endHour: bothNull ? 8 : (end as number),
  }
}

/** The body of a save; refuses equal quiet hours. */
export function preferenceBody(form: PreferenceForm, available: readonly string[]): Record<string, unknown> {
  if (form.emailQuietEnabled && form.startHour === form.endHour) throw new PreferenceFormatError('开始与结束时间不能相同')
  const chosen = available.filter((c) => form.channels.includes(c))
  const body: Record<string, unknown> = { ...form.switches }
  body.enabledChannels = JSON.stringify(chosen.length > 0 ? chosen : ['NONE'])
  body.emailQuietEnabled = form.emailQuietEnabled
  if (form.emailQuietEnabled) {
    body.emailQuietStartHour = form.startHour
    body.emailQuietEndHour = form.endHour
  }
  return body
}

export const hourText = (h: number) => String(h).padStart(2, '0') + ':00'
