import { describe, expect, it } from 'vitest'
import { newItem, unitForEnergyType, unitForFactor, withTarget } from './itemDefaults'
import { KINDS } from './vocabulary'

describe('item defaults', () => {
  it.each(KINDS.map((k) => [k]))('a new %s item', (kind) => {
    const item = newItem(kind, 't', 'ST-1')
    const expected = {
      OPERATION: ['PROCESS_UNIT', '', ''], FLOW: ['PROCESS_UNIT', '', 'm³'], DOSING: ['PROCESS_UNIT', '', ''], SLUDGE: ['PROCESS_UNIT', '', ''],
      ENERGY: ['PROCESS_UNIT', '', 'kWh'], HANDOVER: ['STATION', 'ST-1', ''], WATER_QUALITY: ['MEASUREMENT_POINT', '', ''],
    }[kind]
    expect([item.targetType, item.targetCode, item.unit]).toEqual(expected)
    expect(item.sourceType).toBe('MANUAL')
    expect(item.observedAt).toBe('t')
  })

  it.each([
    ['ELECTRICITY', '', 'kWh'],
    ['WATER', 'kWh', 'm³'],
    ['GAS', 'm³', 'm³'],
    ['ELECTRICITY', 'm³', 'kWh'],
    ['OTHER', 'kWh', ''],
    ['WATER', 'MWh', 'MWh'],
    ['ELECTRICITY', 't', 't'],
  ])('energy type %s with unit "%s" gives "%s"', (type, unit, expected) => {
    expect(unitForEnergyType(type, unit)).toBe(expected)
  })

  it.each([
    ['mg/L', '', 'mg/L'],
    ['mg/L', 'g/L', 'g/L'],
    [null, '', ''],
  ])('factor unit %s over "%s" gives "%s"', (factorUnit, unit, expected) => {
    expect(unitForFactor(factorUnit, unit)).toBe(expected)
  })

  it.each([
    ['PROCESS_UNIT', ['X', '', '']],
    ['DEVICE', ['', 'X', '']],
    ['MEASUREMENT_POINT', ['', '', 'X']],
    ['STATION', ['', '', '']],
  ] as const)('a %s target fills only its own code', (type, codes) => {
    const item = withTarget({ ...newItem('OPERATION', 't', 'S'), unitCode: 'old', deviceCode: 'old', pointCode: 'old' }, type, 'X')
    expect([item.unitCode, item.deviceCode, item.pointCode]).toEqual(codes)
  })
})
