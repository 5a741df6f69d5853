// The reference devices of a comparison item: which roles it fills, which devices may fill each,
// and the item's `referenceAssignments` as the user picks them.

export type ReferenceRoleName = 'DIRECT' | 'FLOW_LEVEL' | 'FLOW_RATE'

export interface ItemRole {
  role: string
  scene: string | null
  unit: string | null
  /** the item's configuration asks for it; a portable device of a water-quality item is optional */
  required: boolean
}

export interface Assignment {
  role: string
  deviceId: number
  custodyId?: number
  detectionMethod?: string
}

interface DeviceLike {
  deviceId: number
  custodyId?: number | null
  roles?: readonly string[] | null
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() ? v.trim() : null)

/** The roles of an item: those its configuration names; a water-quality item may take a portable device in place of nothing. */
export function itemRoles(snapshot: { workflowKind?: unknown; referenceRoles?: unknown } | null | undefined): ItemRole[] {
  const configured = Array.isArray(snapshot?.referenceRoles) ? (snapshot!.referenceRoles as Record<string, unknown>[]) : []
  const roles = configured.filter((r) => text(r?.role)).map((r) => ({ role: text(r.role)!, scene: text(r.scene), unit: text(r.unit), required: true }))
  if (!roles.length && snapshot?.workflowKind === 'WATER_QUALITY') return [{ role: 'DIRECT', scene: null, unit: null, required: false }]
  return roles
}

export const devicesForRole = <T extends DeviceLike>(devices: readonly T[], role: string): T[] => devices.filter((d) => Array.isArray(d.roles) && d.roles.includes(role))

export function assignedDevice(assignments: readonly Assignment[], role: string): number | null {
  return assignments.find((a) => a.role === role)?.deviceId ?? null
}

/** The assignments with the role given to this device (or taken away); one device per role. */
export function assign(assignments: readonly Assignment[], role: string, device: DeviceLike | null): Assignment[] {
  const others = assignments.filter((a) => a.role !== role)
  if (!device) return others
  const next: Assignment = { role, deviceId: device.deviceId }
  if (typeof device.custodyId === 'number') next.custodyId = device.custodyId
  const kept = assignments.find((a) => a.role === role && a.deviceId === device.deviceId)
  if (kept?.detectionMethod) next.detectionMethod = kept.detectionMethod
  return [...others, next]
}

/** Assignments as a record read back carries them; anything malformed is left out. */
export function assignmentsOf(raw: unknown): Assignment[] {
  if (!Array.isArray(raw)) return []
  return raw.flatMap((a) => {
    const x = (a ?? {}) as Record<string, unknown>
    if (!text(x.role) || typeof x.deviceId !== 'number' || !Number.isSafeInteger(x.deviceId) || x.deviceId <= 0) return []
    const out: Assignment = { role: text(x.role)!, deviceId: x.deviceId }
    if (typeof x.custodyId === 'number') out.custodyId = x.custodyId
    if (text(x.detectionMethod)) out.detectionMethod = text(x.detectionMethod)!
    return [out]
  })
}

/** A change of an assigned device on a saved draft resets the old reference inputs on the server first. */
export const changesSavedDevice = (saved: readonly Assignment[], role: string, deviceId: number | null): boolean => {
  const before = assignedDevice(saved, role)
  return before !== null && before !== deviceId
}
