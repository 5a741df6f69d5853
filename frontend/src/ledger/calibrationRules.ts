import { numberOf } from './calibrationCurve'

export const CURVE_FIELDS = ['zeroCalibrationParameter', 'rangeCalibrationParameter', 'zeroSignalValue', 'rangeSignalValue', 'calibrationSlope', 'calibrationIntercept'] as const

/** Each curve field is empty or a finite number. */
export function curveFieldsProblem(form: Record<string, unknown>): string {
  return CURVE_FIELDS.some((f) => Number.isNaN(numberOf(form[f]))) ? '校准数据必须为有效数字' : ''
}

const REQUIRED: readonly [string, string][] = [
  ['stationCode', '站点'],
  ['deviceName', '设备名称'],
  ['deviceCode', '设备编号'],
  ['calibrationTime', '校准时间'],
  ['calibrationType', '校准类型'],
  ['calibrationMethod', '校准项目'],
  ['monitoringFactors', '监测因子'],
  ['standardSubstance', '标准物质'],
  ['isPassed', '校准结果'],
]

/** The summary of missing required fields, "" when none. */
export function calibrationRequiredProblem(form: Record<string, unknown>): string {
  const missing = REQUIRED.filter(([k]) => form[k] === null || form[k] === undefined || form[k] === '').map(([, l]) => l)
  return missing.length ? `请填写必填字段：${missing.join('、')}` : ''
}

export interface StandardChoice {
  itemNumber: string
  parameter: number
  parameterUnit?: string | null
}

/** Choosing a matched standard fills its number, unit and the points the method needs. */
export function applyStandard(form: Record<string, unknown>, std: StandardChoice): Record<string, unknown> {
  const out: Record<string, unknown> = { ...form, standardItemNumber: std.itemNumber, unit: std.parameterUnit || 'mg/L' }
  if (form.calibrationMethod === 'ZERO_CALIBRATION') Object.assign(out, { zeroCalibrationParameter: 0, rangeCalibrationParameter: null })
  else if (form.calibrationMethod === 'SPAN_CALIBRATION') Object.assign(out, { zeroCalibrationParameter: null, rangeCalibrationParameter: std.parameter })
  else Object.assign(out, { zeroCalibrationParameter: 0, rangeCalibrationParameter: std.parameter })
  return out
}

/** An automatic record without a time gets today's date with the device's automatic calibration time. */
export function autoCalibrationTime(today: string, time: unknown): string {
  // the device keeps the time of day, with or without seconds
  const m = typeof time === 'string' ? /^(\d{1,2}):(\d{2})(?::\d{2})?$/.exec(time.trim()) : null
  const t = m ? `${m[1].padStart(2, '0')}:${m[2]}` : ''
  return t ? `${today} ${t}:00` : ''
}

export interface AutoCalibration {
  cycle: string
  cycleUnit: string
  time: string
}

const paramText = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

/** The automatic calibration parameters of a device's purpose map; the cycle unit defaults to hours. */
export function autoCalibrationParams(map: Record<string, unknown>): AutoCalibration {
  return {
    cycle: paramText(map.AUTO_CALIBRATION_CYCLE),
    cycleUnit: paramText(map.AUTO_CALIBRATION_CYCLE_UNIT) || 'h',
    time: paramText(map.AUTO_CALIBRATION_TIME),
  }
}

/** The time a new record takes from the device: only an automatic record that has none yet. */
export function defaultCalibrationTime(form: { calibrationType?: unknown; calibrationTime?: unknown }, params: AutoCalibration | null, today: string): string | null {
  if (form.calibrationType !== 'AUTO' || form.calibrationTime || !params) return null
  return autoCalibrationTime(today, params.time) || null
}
