import { describe, expect, it } from 'vitest'
import { sameMeasurementUnit } from './units'

describe('measurement units', () => {
  it.each([
    ['PH_CHECK', 'PH', 'pH', '无量纲', true],
    ['PH_CHECK', 'ph', '', ' 1 ', true],
    ['PH_CHECK', 'PH', 'PH', 'mg/L', false],
    ['TEMP_CHECK', 'TEMP-T', '℃', '°C', true],
    ['TEMP_CHECK', 'TEMP-T', '℃', 'C', false],
    ['TEMP_CHECK', 'PH', '℃', '°c', false],
    ['FORMAL', 'COD', 'mg/L', 'mg/L', true],
    ['FORMAL', 'COD', 'mg/L', 'MG/L', false],
    ['FORMAL', 'PH', 'pH', '无量纲', false],
  ])('%s of %s: "%s" and "%s" agree: %s', (scene, factor, a, b, same) => expect(sameMeasurementUnit(scene, factor, a, b)).toBe(same))
})
