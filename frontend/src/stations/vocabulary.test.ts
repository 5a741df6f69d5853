import { describe, expect, it } from 'vitest'
import {
  categoryListRoute,
  categoryTitle,
  categoryTypeFilter,
  deviceFitsStation,
  deviceTypeLabel,
  deviceTypesForStation,
  fitExplanation,
  normalizeStationLevel,
  stationLevelLabel,
  stationTypeLabel,
  stationTypeOf,
  TREATMENT_MISFIT,
} from './vocabulary'

describe('device type fits station type', () => {
  it.each([
    ['AIR_SAMPLER', 'AIR', true],
    ['AIR_SAMPLER', 'COMPREHENSIVE', true],
    ['AIR_SAMPLER', 'WATER', false],
    ['WATER_SAMPLER', 'WASTEWATER', true],
    ['WATER', 'WASTEWATER', true],
    ['wastewater', 'WATER', true],
    ['AIR', 'WASTEWATER', false],
    ['GENERAL', 'WASTEWATER', false],
    ['PROCESS_EQUIPMENT', 'WASTEWATER_TREATMENT', true],
    ['PROCESS_EQUIPMENT', 'COMPREHENSIVE', false],
    ['GENERAL', 'WASTEWATER_TREATMENT', true],
    ['WATER', 'WASTEWATER_TREATMENT', false],
    ['GENERAL', 'NOISE', true],
    ['NOISE', 'COMPREHENSIVE', true],
    ['NOISE', 'NOISE', true],
    ['NOISE', 'DUST', false],
    [' water_sampler ', 'water', true],
    ['SAMPLER', 'AIR', false],
  ])('%s at %s → %s', (device, station, fits) => {
    expect(deviceFitsStation(device, station)).toBe(fits)
    expect(fitExplanation(device, station) === '').toBe(fits)
  })

  it('offers only the fitting types', () => {
    expect(deviceTypesForStation('WASTEWATER_TREATMENT').map((t) => t.value)).toEqual(['PROCESS_EQUIPMENT', 'GENERAL'])
    expect(deviceTypesForStation('AIR').map((t) => t.value)).toEqual(['AIR', 'AIR_SAMPLER', 'GENERAL'])
    expect(deviceTypesForStation('COMPREHENSIVE').map((t) => t.value)).not.toContain('PROCESS_EQUIPMENT')
    expect(deviceTypesForStation('COMPREHENSIVE').map((t) => t.value)).not.toContain('WASTEWATER')
  })

  it('explains a misfit', () => {
    expect(fitExplanation('PROCESS_EQUIPMENT', 'WATER')).toBe(TREATMENT_MISFIT)
    expect(fitExplanation('WATER', 'WASTEWATER_TREATMENT')).toBe(TREATMENT_MISFIT)
    const text = fitExplanation('AIR_SAMPLER', 'WATER')
    expect(text.startsWith('当前设备类型（空气采样设备）与站点类型（水质监测站）不兼容。')).toBe(true)
    expect(text).toContain('综合监测站')
  })
})

describe('station levels', () => {
  it.each([
    ['县级', '区级'],
    ['县', '区级'],
    ['区', '区级'],
    [' city ', '市级'],
    ['COUNTY_LEVEL', '区级'],
    ['ENTERPRISE', '区级'],
    ['国家', '国家级'],
    ['省', '省级'],
    ['市级', '市级'],
    ['municipal', '市级'],
    ['TOWNSHIP', '乡镇级'],
    ['', '未知'],
    [null, '未知'],
    ['SPECIAL', 'SPECIAL'],
  ])('%s shows %s', (stored, label) => {
    expect(stationLevelLabel(stored)).toBe(label)
  })

  it('normalises synonyms to the four values', () => {
    expect(normalizeStationLevel('CITY')).toBe('MUNICIPAL')
    expect(normalizeStationLevel('县级')).toBe('DISTRICT')
    expect(normalizeStationLevel('国家级')).toBe('NATIONAL')
  })
})

describe('station and device types', () => {
  it('reads a treatment station from its business type', () => {
    expect(stationTypeOf({ stationType: 'WATER', stationBusinessType: 'WASTEWATER_TREATMENT' })).toBe('WASTEWATER_TREATMENT')
    expect(stationTypeOf({ stationType: ' gas ', stationBusinessType: 'OTHER' })).toBe('GAS')
  })

  it('labels known types and shows unknown ones as themselves', () => {
    expect(stationTypeLabel('wastewater')).toBe('水质监测站')
    expect(stationTypeLabel('PORT')).toBe('PORT')
    expect(deviceTypeLabel('WASTEWATER')).toBe('水质监测设备')
    expect(deviceTypeLabel('')).toBe('未知类型')
    expect(deviceTypeLabel('LASER')).toBe('LASER')
  })

  it('maps categories to titles, routes and type filters', () => {
    expect(categoryTitle('ONLINE_MONITORING')).toBe('监测站点')
    expect(categoryTitle(undefined)).toBe('站点管理')
    expect(categoryListRoute('WASTEWATER_TREATMENT')).toBe('/station/wastewater-treatment')
    expect(categoryListRoute('WATER_MONITORING')).toBe('/station')
    expect(categoryTypeFilter('WATER_MONITORING')).toEqual({ stationTypes: 'WATER,WASTEWATER' })
    expect(categoryTypeFilter('ONLINE_MONITORING', 'WATER')).toEqual({ stationTypes: 'WATER,WASTEWATER' })
    expect(categoryTypeFilter('WASTEWATER_TREATMENT')).toEqual({ stationType: 'WASTEWATER_TREATMENT' })
    const all = categoryTypeFilter('ONLINE_MONITORING').stationTypes!.split(',')
    expect(all).toContain('WASTEWATER')
    expect(all).not.toContain('WASTEWATER_TREATMENT')
  })
})
