// The calibration curve: signal = slope × concentration + intercept through the zero and span points.

export interface CurveInputs {
  zeroCalibrationParameter: unknown
  rangeCalibrationParameter: unknown
  zeroSignalValue: unknown
  rangeSignalValue: unknown
}

export interface Curve {
  slope: number
  intercept: number
}

export const NO_CURVE_TEXT = '请完成零点和量程校准'

const INPUTS = ['zeroCalibrationParameter', 'rangeCalibrationParameter', 'zeroSignalValue', 'rangeSignalValue'] as const

/** A finite number from a number or numeric text; null for empty, NaN for anything else. */
export function numberOf(value: unknown): number | null {
  if (value === null || value === undefined || value === '') return null
  if (typeof value === 'number') return Number.isFinite(value) ? value : NaN
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value.trim())
    return Number.isFinite(n) ? n : NaN
  }
  return NaN
}

export function round6(n: number): number {
  const r = Math.round(n * 1e6) / 1e6
  return Object.is(r, -0) ? 0 : r
}

function sameInputs(a: CurveInputs, b: CurveInputs): boolean {
  return INPUTS.every((k) => numberOf(a[k]) === numberOf(b[k]) || (Number.isNaN(numberOf(a[k])) && Number.isNaN(numberOf(b[k]))))
}

/**
 * The curve of the four inputs. When editing a record whose four inputs are all unchanged,
 * its stored slope and intercept are kept. The slope is rounded first and the intercept is
 * computed from the rounded slope.
 */
export function calibrationCurve(inputs: CurveInputs, stored?: { inputs: CurveInputs; slope: unknown; intercept: unknown } | null): Curve | null {
  if (stored && sameInputs(inputs, stored.inputs)) {
    const slope = numberOf(stored.slope)
    const intercept = numberOf(stored.intercept)
    if (slope !== null && intercept !== null && Number.isFinite(slope) && Number.isFinite(intercept)) return { slope, intercept }
  }
  const [c0, c1, s0, s1] = INPUTS.map((k) => numberOf(inputs[k]))
  if ([c0, c1, s0, s1].some((v) => v === null || !Number.isFinite(v))) return null
  if (c0 === c1) return null
  const slope = round6((s1! - s0!) / (c1! - c0!))
  const intercept = round6(s0! - slope * c0!)
  return { slope, intercept }
}

export function fixed6(n: number): string {
  return round6(n).toFixed(6)
}

/** "y = {slope}x + {intercept}", a negative intercept written "- " and its absolute value. */
export function curveEquation(curve: Curve | null): string {
  if (!curve) return NO_CURVE_TEXT
  const sign = curve.intercept < 0 ? '- ' : '+ '
  return `y = ${fixed6(curve.slope)}x ${sign}${fixed6(Math.abs(curve.intercept))}`
}

/** A list cell: "{signal} ({concentration} mg/L)", the signal with 6 decimals. */
export function signalCell(signal: unknown, concentration: unknown): string {
  const s = numberOf(signal)
  if (s === null || !Number.isFinite(s)) return '—'
  const c = numberOf(concentration)
  return `${fixed6(s)} (${c === null || !Number.isFinite(c) ? '—' : c} mg/L)`
}
