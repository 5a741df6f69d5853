// Rules of the quick replacement: reading a label, refusing items, offering devices, checking the form.

export type Loose = Record<string, unknown>

export const UNREADABLE_CODE = '无法识别的二维码内容'

/** The serial number a label or typed text stands for; null when nothing is left. */
export function parseItemCode(raw: unknown): string | null {
  if (typeof raw !== 'string') return null
  let text = raw.trim()
  const bar = text.indexOf('|')
  if (bar >= 0) text = text.slice(0, bar)
  text = text.trim()
  return text === '' ? null : text
}

/** The item's path segment: a label holding "/" or "../" must stay one segment. */
export function itemPath(itemNumber: string, suffix = ''): string {
  return 'consumable-service/consumable-inventory/' + encodeURIComponent(itemNumber) + suffix
}

export const CONSUMABLE_TYPES: Record<string, string> = { REAGENT: '试剂', STANDARD: '标准物质', CONSUMABLE: '易耗品' }

export const USAGE_PURPOSES: Record<string, readonly (readonly [string, string])[]> = {
  STANDARD: [['CHECK', '核查'], ['CALIBRATION', '校准'], ['COMPARISON', '比对']],
  REAGENT: [
    ['OXIDANT', '氧化剂'], ['REDUCTANT', '还原剂'], ['CHROMOGENIC', '显色剂'], ['CATALYST', '催化剂'], ['BUFFER', '缓冲剂'],
    ['MASKING', '掩蔽剂'], ['CARRIER', '载流'], ['ABSORBENT', '吸收液'], ['OTHER', '其他'],
  ],
  CONSUMABLE: [
    ['REAGENT_TUBE', '试剂导管'], ['SAMPLE_TUBE', '水样导管'], ['WASH_TUBE', '清洗导管'], ['WASTE_TUBE', '排液导管'],
    ['FILTER', '过滤器'], ['PUMP_TUBE', '泵管'], ['DIGESTION_TUBE', '消解管'], ['OTHER', '其他'],
  ],
}

export function purposeLabel(code: unknown): string {
  if (typeof code !== 'string' || code === '') return '-'
  for (const type of ['STANDARD', 'REAGENT', 'CONSUMABLE']) {
    const hit = USAGE_PURPOSES[type].find(([c]) => c === code)
    if (hit) return hit[1]
  }
  return '-'
}

export const REPLACEMENT_REASONS = ['到期更换', '定期更换', '异常更换', '质量问题', '设备维护', '其他'] as const

export interface StatusTag {
  text: string
  tone: 'warning' | 'info' | 'success'
}

export function itemStatusTag(item: Loose): StatusTag {
  if (item.status === 'ISSUED') {
    const name = typeof item.heldByOperatorName === 'string' && item.heldByOperatorName ? item.heldByOperatorName : ''
    return { text: name ? `${name}持有` : '持有中', tone: 'warning' }
  }
  if (item.status === 'OPENED') return { text: '已开封', tone: 'info' }
  return { text: '未开封', tone: 'success' }
}

/** Why a looked-up item cannot be replaced, or null. */
export function lookupRefusal(item: Loose): string | null {
  return item.status === 'USED' || item.status === 'EXHAUSTED' ? '该物品已使用，无法再次更换' : null
}

/** Why an item of the inventory list cannot be chosen by this user, or null. */
export function choiceRefusal(item: Loose, userCode: string): string | null {
  const used = lookupRefusal(item)
  if (used) return used
  if (item.status === 'ISSUED' && item.heldByOperatorCode && item.heldByOperatorCode !== userCode) {
    const name = typeof item.heldByOperatorName === 'string' && item.heldByOperatorName ? item.heldByOperatorName : '他人'
    return `该物品由 ${name} 持有，请先退还或领用自己的物品`
  }
  return null
}

export function matchesInventoryFilter(item: Loose, type: string, keyword: string): boolean {
  if (type && item.consumableType !== type) return false
  const k = keyword.trim().toLowerCase()
  if (!k) return true
  return [item.consumableName, item.itemNumber, item.consumableCode].some((v) => typeof v === 'string' && v.toLowerCase().includes(k))
}

export interface CompatibleDevice {
  deviceCode: string
  deviceName: string
  deviceType: string
  stationCode: string
}

const textOf = (row: Loose, camel: string, snake: string): string => {
  const v = row[camel] ?? row[snake]
  return typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v)
}

/** The compatible-device answer; anything unusable throws, so that no device is offered. */
export function readCompatibleDevices(data: unknown): CompatibleDevice[] {
  if (!Array.isArray(data)) throw new Error('兼容设备响应无效，请重试')
  return data.map((raw) => {
    const row = (raw && typeof raw === 'object' ? raw : {}) as Loose
    const deviceCode = textOf(row, 'deviceCode', 'device_code').trim()
    if (!deviceCode) throw new Error('兼容设备编码缺失，请重试')
    return { deviceCode, deviceName: textOf(row, 'deviceName', 'device_name'), deviceType: textOf(row, 'deviceType', 'device_type'), stationCode: textOf(row, 'stationCode', 'station_code') }
  })
}

/**
 * The station's devices that take the consumable. Nothing is offered while the compatible list
 * is unknown (null) or the item has no consumable code.
 */
export function offeredDevices(stationDevices: Loose[], compatible: CompatibleDevice[] | null, consumableCode: unknown): Loose[] {
  if (compatible === null || typeof consumableCode !== 'string' || consumableCode.trim() === '') return []
  const codes = new Set(compatible.map((d) => d.deviceCode))
  return stationDevices.filter((d) => typeof d.deviceCode === 'string' && codes.has(d.deviceCode))
}

export const deviceLabel = (d: Loose) => `${d.deviceName ?? ''} (${d.deviceCode ?? ''})`

export interface ReplacementForm {
  deviceCode: string
  deviceName: string
  deviceModel: string
  serialNumber: string
  stationCode: string
  stationName: string
  replacementTime: string
  replacementReason: string
  operatorName: string
  operatorId: string
  remarks: string
  preparerName: string
  usagePurpose: string
}

/** The first missing required field, in the form's order; null when complete. */
export function replacementProblem(form: ReplacementForm, consumableType: unknown): string | null {
  const blank = (v: string) => v.trim() === ''
  if (blank(form.stationCode)) return '请选择站点'
  if (blank(form.deviceCode)) return '请选择设备'
  if (blank(form.replacementTime)) return '请选择更换时间'
  if (blank(form.replacementReason)) return '请选择更换原因'
  if (blank(form.operatorName)) return '请输入操作人'
  if ((consumableType === 'STANDARD' || consumableType === 'REAGENT') && blank(form.preparerName)) return '请输入配制人'
  return null
}

/** The camera to start with: a rear one by its label, else the first. */
export function preferredCamera<T extends { label: string }>(inputs: readonly T[]): T | undefined {
  return inputs.find((d) => /back|后置|environment/i.test(d.label)) ?? inputs[0]
}

const CAMERA_ERRORS: Record<string, string> = {
  NotAllowedError: '摄像头权限被拒绝：请在系统设置中允许本程序使用摄像头，然后重新打开扫码',
  NotFoundError: '未找到摄像头设备',
  NotSupportedError: '当前环境不支持摄像头访问',
  NotReadableError: '摄像头被占用或出现故障，请关闭其他使用摄像头的程序后重试',
  OverconstrainedError: '摄像头不满足所需的拍摄条件',
}

export function cameraErrorText(error: unknown): string {
  const e = (error ?? {}) as { name?: unknown; message?: unknown }
  if (typeof e.name === 'string' && CAMERA_ERRORS[e.name]) return CAMERA_ERRORS[e.name]
  return '摄像头错误：' + (typeof e.message === 'string' && e.message ? e.message : '未知错误')
}
