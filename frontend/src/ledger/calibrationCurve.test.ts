import { describe, expect, it } from 'vitest'
import { calibrationCurve, curveEquation, signalCell, NO_CURVE_TEXT } from './calibrationCurve'

const pts = (z: unknown, r: unknown, zs: unknown, rs: unknown) => ({ zeroCalibrationParameter: z, rangeCalibrationParameter: r, zeroSignalValue: zs, rangeSignalValue: rs })

describe('the calibration curve', () => {
  it.each([
    ['(0, 0.012) and (10, 1.012)', pts(0, 10, 0.012, 1.012), 'y = 0.100000x + 0.012000'],
    ['a negative intercept', pts(0, 10, -0.5, 0.5), 'y = 0.100000x - 0.500000'],
    ['numeric text', pts('0', '100', '0.021', '1.018'), 'y = 0.009970x + 0.021000'],
    // slope rounded first: 1/3 → 0.333333, intercept 1 − 0.333333 × 2 = 0.333334
    ['the intercept from the rounded slope', pts(2, 5, 1, 2), 'y = 0.333333x + 0.333334'],
    ['equal concentrations give no curve', pts(5, 5, 0.1, 0.9), NO_CURVE_TEXT],
    ['a missing input', pts(0, 10, '', 1.012), NO_CURVE_TEXT],
    ['an input that is not a number', pts(0, 10, 'abc', 1.012), NO_CURVE_TEXT],
  ])('%s', (_name, inputs, text) => {
    expect(curveEquation(calibrationCurve(inputs))).toBe(text)
  })

  it('keeps the stored slope and intercept while the four inputs are unchanged', () => {
    const inputs = pts(0, 10, 0.012, 1.012)
    const stored = { inputs: pts('0', 10, 0.012, '1.012'), slope: 0.0999, intercept: 0.013 }
    expect(calibrationCurve(inputs, stored)).toEqual({ slope: 0.0999, intercept: 0.013 })
    expect(calibrationCurve({ ...inputs, rangeSignalValue: 1.112 }, stored)).toEqual({ slope: 0.11, intercept: 0.012 })
    // a stored record without a curve gets a fresh one
    expect(calibrationCurve(inputs, { inputs, slope: null, intercept: null })).toEqual({ slope: 0.1, intercept: 0.012 })
  })

  it('shows a signal with 6 decimals and its concentration', () => {
    expect(signalCell(1.012, 10)).toBe('1.012000 (10 mg/L)')
    expect(signalCell(null, 10)).toBe('—')
  })
})
