// Unit agreement between a measurement and its comparison item.

const PH_UNITS = new Set(['', '1', 'ph', '无量纲'])
const TEMP_UNITS = new Set(['℃', '°c'])

export const UNIT_MISMATCH = '测量单位与比对项目不一致'

const norm = (u: unknown) => (typeof u === 'string' ? u.trim() : u === null || u === undefined ? '' : String(u).trim())

/**
 * pH readings of factor "PH" count an empty unit, "1", "ph" and "无量纲" as one; temperatures of
 * factor "TEMP-T" count "℃" and "°c" as one; everything else must be the same text.
 */
export function sameMeasurementUnit(scene: string, factor: string, a: unknown, b: unknown): boolean {
  const x = norm(a)
  const y = norm(b)
  const f = factor.trim().toUpperCase()
  if (scene === 'PH_CHECK' && f === 'PH') return PH_UNITS.has(x.toLowerCase()) && PH_UNITS.has(y.toLowerCase())
  if (scene === 'TEMP_CHECK' && f === 'TEMP-T') {
    if (TEMP_UNITS.has(x.toLowerCase()) && TEMP_UNITS.has(y.toLowerCase())) return true
  }
  return x === y
}
