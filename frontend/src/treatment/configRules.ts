// Checks of configuration and process saves; null when the save may go out.
import { formatBeijing } from '@/shared/beijingTime'

type Obj = Record<string, unknown>
const blank = (v: unknown) => v == null || String(v).trim() === ''

/** A new configuration row: code and name empty, enabled, and the defaults of each list. */
export function newConfig(now: number): Obj {
  return {
    code: '', name: '', enabled: true, periodType: 'DAILY', periodMinutes: 60, windowMinutes: 60, selection: 'LATEST', dataType: 'ORIGINAL',
    validFrom: formatBeijing(now), timezone: 'Asia/Shanghai', items: [],
  }
}

export function shiftMessage(s: Obj): string | null {
  return blank(s.code) || blank(s.name) ? '请输入编码和名称' : null
}

export function planMessage(p: Obj): string | null {
  if (blank(p.code) || blank(p.name)) return '请输入编码和名称'
  const items = Array.isArray(p.items) ? (p.items as Obj[]) : []
  if (!items.length) return '请添加巡检事项'
  if (p.periodType === 'SHIFT' && blank(p.shiftCode)) return '每班计划请选择适用班次'
  for (const i of items) {
    if (blank(i.targetCode) || blank(i.projectCode) || blank(i.requiredLedgerKind) || (i.requiredLedgerKind === 'WATER_QUALITY' && blank(i.factorCode))) {
      return '每条事项须选择对象、适用项目及业务台账；水质事项还须选择因子'
    }
  }
  return null
}

/** A plan item's device code is its target when the target is a device. */
export const planItemForSave = (i: Obj): Obj => ({ ...i, deviceCode: i.targetType === 'DEVICE' ? i.targetCode : i.deviceCode ?? null })

export interface SourceStation {
  stationCode: string
  stationType: string
}

/** A binding being created or enabled must name an accessible independent water station. */
export function bindingMessage(b: Obj, creating: boolean, plantCode: string, accessible: readonly SourceStation[]): string | null {
  if (!creating && b.enabled === false) return null
  const src = accessible.find((s) => s.stationCode === b.sourceStationCode)
  if (!src || src.stationType !== 'WATER' || src.stationCode === plantCode) return '请选择有权访问的独立水质监测站作为来源，污水处理站不能作为在线监测来源'
  return null
}

export function processMessage(stages: readonly { code?: string }[]): string | null {
  if (!stages.length) return '请至少添加一个工艺环节'
  const codes = stages.map((s) => (s.code ?? '').trim())
  if (codes.some((c) => !c) || new Set(codes).size !== codes.length) return '工艺环节编码不能为空或重复'
  return null
}
