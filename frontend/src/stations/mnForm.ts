// The MN registration form: defaults, copying a row, validation and the generated MN.
import type { Loose } from './mnBindings'

export interface MnForm {
  stationCode: string
  stationName: string
  mnNumber: string
  orgCode: string
  accessPassword: string
  mnDescription: string
  collectorType: string
  collectorModel: string
  collectorVersion: string
  httpEndpoint: string
  monitoringFactors: string
  bindingStatus: string
  communicationProtocol: string
  tcpPort: number
  dataFormat: string
  dataInterval: number
  timeoutThreshold: number
}

export function defaultMnForm(): MnForm {
  return {
    stationCode: '',
    stationName: '',
    mnNumber: '',
    orgCode: '',
    accessPassword: '',
    mnDescription: '',
    collectorType: '',
    collectorModel: '',
    collectorVersion: '',
    httpEndpoint: '',
    monitoringFactors: '',
    bindingStatus: 'ACTIVE',
    communicationProtocol: 'TCP',
    tcpPort: 8080,
    dataFormat: 'HJ212',
    dataInterval: 60,
    timeoutThreshold: 300,
  }
}

/** A row copied into the form; the stored password is never shown. */
export function formFromRow(row: Loose): MnForm {
  const form = defaultMnForm()
  const target = form as unknown as Record<string, unknown>
  for (const key of Object.keys(form)) {
    const value = row[key]
    if (value === undefined || value === null) continue
    const current = target[key]
    if (typeof current === 'number') {
      const n = Number(value)
      if (Number.isFinite(n)) target[key] = n
    } else {
      target[key] = String(value)
    }
  }
  form.accessPassword = ''
  return form
}

export const ADMIN_ROLES = ['ROLE_SUPER_ADMIN', 'ROLE_PLATFORM_ADMIN']

export function isPlatformAdministrator(roles: readonly unknown[] | undefined): boolean {
  return (roles ?? []).some((r) => typeof r === 'string' && ADMIN_ROLES.includes(r))
}

export const MN_PATTERN = /^[A-Za-z0-9]{1,20}$/
export const MN_INPUT_MAX = 50
export const PASSWORD_MAX = 100

export interface MnValidationContext {
  isNew: boolean
  isAdmin: boolean
}

export function validateMnForm(form: MnForm, ctx: MnValidationContext): Partial<Record<keyof MnForm, string>> {
  const errors: Partial<Record<keyof MnForm, string>> = {}
  const mn = form.mnNumber
  if (!mn) errors.mnNumber = '请输入MN号'
  else if (!MN_PATTERN.test(mn)) errors.mnNumber = 'MN号应为1-20位字母或数字'
  if (form.stationCode) {
    const name = form.stationName ?? ''
    if (!name) errors.stationName = '请输入站点名称'
    else if (name.length < 2 || name.length > 200) errors.stationName = '站点名称长度应为2-200个字符'
  }
  if (ctx.isNew && ctx.isAdmin && !form.stationCode && !form.orgCode.trim()) {
    errors.orgCode = '未选择站点时，必须明确所属排污单位'
  }
  return errors
}

/** "20" followed by the last ten digits of the time in milliseconds. */
export function generateMn(nowMs: number): string {
  return '20' + String(Math.floor(Math.abs(nowMs))).slice(-10).padStart(10, '0')
}

/** Choosing a station fills its name and clears the organisation; clearing it clears the name. */
export function applyStationChoice(form: MnForm, stationCode: string, stations: readonly Loose[]): MnForm {
  if (!stationCode) return { ...form, stationCode: '', stationName: '' }
  const station = stations.find((s) => String(s.stationCode ?? '') === stationCode)
  return { ...form, stationCode, stationName: station ? String(station.stationName ?? '') : form.stationName, orgCode: '' }
}

/** The body sent on create and update: the form as plain data. */
export function mnRequestBody(form: MnForm): Record<string, unknown> {
  return JSON.parse(JSON.stringify(form)) as Record<string, unknown>
}

export const MN_HINTS = {
  rebind: '💡 换绑：修改站点会将MN号重新关联到新站点',
  newAdmin: '请选择站点，或在下方明确所属排污单位后登记。',
  newOther: '可先登记为本单位待分配 MN；选择站点后按站点确定所属企业。',
  mnEdit: '⚠️ 修改MN号会影响已关联的历史数据和告警规则，请谨慎操作',
  mnNew: 'MN 标识 HJ212 接入端，请按所用协议及现场登记填写',
  stationName: '站点名称从选择的站点自动填充，如需修改请到站点管理模块操作',
  org: '关联站点后使用该站点所属排污单位；修改接入登记不会改变设备资产归属。',
}
