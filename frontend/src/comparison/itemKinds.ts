// What kind of comparison an item is (its workflow), whether its configuration can be worked
// with, the pH item's temperature partner and how many level groups a flow item takes.

export type ItemKind = 'FLOW' | 'PH_TEMPERATURE' | 'WATER_QUALITY'
export type DirectScene = 'PH_CHECK' | 'TEMP_CHECK'

export const CONFIGURATION_MESSAGES = Object.freeze({
  missing: '设备比对流程配置缺失，请在设备详情完善配置后重新打开；已有测量证据保持不变',
  roles: '设备比对角色配置不完整',
  flowRoles: '流量项目缺少水位或累计量角色配置',
  scene: '现场直比项目缺少明确的测量场景',
})

interface ProjectLike {
  workflowKind?: unknown
  methodCode?: unknown
  enabled?: unknown
  configurationSnapshot?: unknown
}

type RoleEntry = { role?: unknown; scene?: unknown; unit?: unknown }
const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '')
const snapshotOf = (p: ProjectLike) => (p.configurationSnapshot && typeof p.configurationSnapshot === 'object' ? (p.configurationSnapshot as Record<string, unknown>) : {})
const rolesOf = (p: ProjectLike): RoleEntry[] => {
  const raw = snapshotOf(p).referenceRoles
  return Array.isArray(raw) ? (raw as RoleEntry[]) : []
}
const kindOf = (p: ProjectLike) => text(snapshotOf(p).workflowKind) || text(p.workflowKind)

export function itemKind(p: ProjectLike): ItemKind | null {
  const k = kindOf(p)
  return k === 'FLOW' || k === 'PH_TEMPERATURE' || k === 'WATER_QUALITY' ? k : null
}

/** Null when the item's configuration can be worked with; else what is wrong with it. */
export function configurationProblem(p: ProjectLike): string | null {
  const kind = itemKind(p)
  if (!kind) return CONFIGURATION_MESSAGES.missing
  const roles = rolesOf(p)
  const names = roles.map((r) => text(r?.role))
  if (names.some((n) => !['DIRECT', 'FLOW_LEVEL', 'FLOW_RATE'].includes(n)) || new Set(names).size !== names.length || roles.some((r) => !text(r?.scene))) {
    return CONFIGURATION_MESSAGES.roles
  }
  if (kind === 'FLOW' && (!names.length || names.some((n) => n === 'DIRECT'))) return CONFIGURATION_MESSAGES.flowRoles
  if (kind === 'PH_TEMPERATURE' && (names.length !== 1 || names[0] !== 'DIRECT' || !['PH_CHECK', 'TEMP_CHECK'].includes(text(roles[0].scene)))) return CONFIGURATION_MESSAGES.scene
  return null
}

/** The scene and unit of a direct check item. */
export function directRole(p: ProjectLike): { scene: DirectScene; unit: string } | null {
  const r = rolesOf(p).find((x) => text(x?.role) === 'DIRECT')
  const scene = text(r?.scene)
  return scene === 'PH_CHECK' || scene === 'TEMP_CHECK' ? { scene, unit: text(r?.unit) } : null
}

/** The unit a role names (for a flow item its level or volume role). */
export const roleUnit = (p: ProjectLike, role: string): string => text(rolesOf(p).find((x) => text(x?.role) === role)?.unit)

/** A PH_DIRECT item is measured with the device's single enabled TEMPERATURE_DIRECT item, when there is exactly one. */
export function temperaturePartner<T extends ProjectLike>(projects: readonly T[], p: T): T | null {
  if (text(snapshotOf(p).methodCode) !== 'PH_DIRECT' && text(p.methodCode) !== 'PH_DIRECT') return null
  const temps = projects.filter((x) => (text(snapshotOf(x).methodCode) || text(x.methodCode)) === 'TEMPERATURE_DIRECT' && (snapshotOf(x).enabled ?? x.enabled) !== false)
  return temps.length === 1 ? temps[0] : null
}

/** Level groups of a flow item: the level rule's total of groups (6 when the rule gives none). */
export function levelGroupCount(rule: { totalSequences?: unknown } | null | undefined): number {
  const n = rule?.totalSequences
  return typeof n === 'number' && Number.isInteger(n) && n > 0 ? n : 6
}
