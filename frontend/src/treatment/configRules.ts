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

type ProcessLists = { stages?: Obj[]; units?: Obj[]; edges?: Obj[]; points?: Obj[]; deviceLinks?: Obj[] }
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(v ?? null)) ?? ([] as unknown as T)

/** What a template keeps of a process: its layout, never a plant's own devices. */
export function templateConfig(p: ProcessLists): Required<Omit<ProcessLists, 'deviceLinks'>> {
  return { stages: copy(p.stages ?? []), units: copy(p.units ?? []), edges: copy(p.edges ?? []), points: copy(p.points ?? []) }
}

/** A process draft with a template's layout applied: no device links come along. */
export function applyTemplate<P extends ProcessLists>(draft: P, config: unknown): P {
  const c = (config && typeof config === 'object' ? config : {}) as ProcessLists
  return { ...draft, ...templateConfig(c), deviceLinks: [] }
}

/** An inspection plan as it is sent: `planCode` is its code, a per-shift plan carries its shift's times, the others none. */
export function planForSave(p: Obj, shifts: readonly Obj[]): Obj {
  const perShift = p.periodType === 'SHIFT'
  const shift = perShift ? shifts.find((s) => s.code === p.shiftCode) : undefined
  const items = Array.isArray(p.items) ? (p.items as Obj[]) : []
  return {
    code: p.code, planCode: p.code, name: p.name, periodType: p.periodType, enabled: p.enabled !== false, timezone: 'Asia/Shanghai',
    shiftCode: perShift ? p.shiftCode ?? null : null, shiftStart: shift?.startTime ?? null, shiftEnd: shift?.endTime ?? null,
    items: items.map((i) => planItemForSave({ ...i, factorCode: i.requiredLedgerKind === 'WATER_QUALITY' ? i.factorCode ?? null : null })),
  }
}

/** A new inspection plan item: the plant as its target, nothing chosen yet. */
export const newPlanItem = (stationCode: string): Obj => ({
  targetType: 'STATION', targetCode: stationCode, deviceCode: null, projectCode: '', content: '', requiredLedgerKind: '', factorCode: null, requiredRecordType: '',
})
