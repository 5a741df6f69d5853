// A new item's defaults and the unit that follows the energy type or factor.
import { newUuid, type EntryItem } from './entry'
import type { Kind } from './vocabulary'

export function defaultUnit(kind: Kind): string {
  return kind === 'FLOW' ? 'm³' : kind === 'ENERGY' ? 'kWh' : ''
}

export function newItem(kind: Kind, observedAt: string, stationCode: string): EntryItem {
  const water = kind === 'WATER_QUALITY'
  const targetType = water ? 'MEASUREMENT_POINT' : kind === 'HANDOVER' ? 'STATION' : 'PROCESS_UNIT'
  return {
    clientKey: newUuid(),
    id: null,
    targetType,
    targetCode: targetType === 'STATION' ? stationCode : '',
    unitCode: '',
    deviceCode: '',
    pointCode: '',
    factorCode: '',
    sourceType: 'MANUAL',
    sourceKey: '',
    sourceSnapshot: '',
    targetSnapshot: '',
    qualityFlag: '',
    observedAt,
    details: {},
    value: null,
    unit: defaultUnit(kind),
  }
}

/** The unit after choosing an energy type: only a default unit is replaced, a typed one stays. */
export function unitForEnergyType(energyType: string, unit: string): string {
  if (unit !== '' && unit !== 'kWh' && unit !== 'm³') return unit
  if (energyType === 'ELECTRICITY') return 'kWh'
  if (energyType === 'WATER' || energyType === 'GAS') return 'm³'
  return ''
}

/** The unit after choosing a factor: an empty unit takes the factor's. */
export function unitForFactor(factorUnit: string | null | undefined, unit: string): string {
  return unit.trim() === '' ? (factorUnit ?? '').trim() : unit
}

/** Puts the target code into the one code field its type names and empties the others. */
export function withTarget(item: EntryItem, targetType: EntryItem['targetType'], targetCode: string): EntryItem {
  return {
    ...item,
    targetType,
    targetCode,
    unitCode: targetType === 'PROCESS_UNIT' ? targetCode : '',
    deviceCode: targetType === 'DEVICE' ? targetCode : '',
    pointCode: targetType === 'MEASUREMENT_POINT' ? targetCode : '',
  }
}
