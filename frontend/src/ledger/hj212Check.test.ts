import { describe, expect, it } from 'vitest'
import { METADATA_MESSAGES } from '@/hj212/factors'
import { checkFactor, checkPacketFill, evaluationUnitProblem, NO_FACTOR, NO_READING, NO_STANDARD, NO_TIME, standardInUse } from './hj212Check'

const mgL = { symbol: 'mg/L', status: 'KNOWN' }
const item = (values: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  catalogKey: 'catalog:COD', businessKey: 'COD', monitoringFactors: 'COD', sourceCode: 'w01018', instanceKey: 'MN:w01018:1', factorName: '化学需氧量',
  values, units: { samplerd: mgL, standardvalue: mgL }, valueTypes: { samplerd: 'NUMBER', standardvalue: 'NUMBER', resulttype: 'ENUM' },
  metadataStatus: 'RESOLVED', bindingStatus: 'BOUND', ...extra,
})
const packet = (factor: Record<string, unknown>, head: Record<string, unknown> = {}) => ({ id: 'P1', dataType: 'CHECK', dataTime: '2026-12-01 08:00:00', factorItems: [factor], ...head })
const matches = [
  { itemNumber: 'CS240006', parameter: 100, parameterUnit: 'mg/L' },
  { itemNumber: 'CS240007', parameter: 50, parameterUnit: 'mg/L' },
]

describe('the factor of a check packet', () => {
  it.each([
    ['protocol code', 'w01018', true],
    ['business code, any case', 'cod', true],
    ['another factor', 'w21003', false],
    ['no factor chosen', '', false],
  ])('%s', (_, code, found) => {
    expect(checkFactor(packet(item({ samplerd: 51 })), code) !== null).toBe(found)
  })

  it('reads older packets keyed by code', () => {
    const legacy = { dataTime: '2026-12-01 08:00:00', factors: { w01018: { samplerd: '51.2', standardvalue: 50, unit: 'mg/L' } } }
    expect(checkPacketFill(legacy, 'w01018', { unit: 'mg/L' }, matches)).toMatchObject({ reading: 51.2, standard: { itemNumber: 'CS240007' } })
  })
})

describe('the standard in use', () => {
  it.each([
    ['the one whose concentration is the packet standard', matches, '50.00', 'CS240007'],
    ['none when no concentration matches', matches, 75, null],
    ['the only match without a packet standard', matches.slice(0, 1), '', 'CS240006'],
    ['none of several without a packet standard', matches, undefined, null],
  ])('%s', (_, list, packetStandard, expected) => {
    expect(standardInUse(list, packetStandard)?.itemNumber ?? null).toBe(expected)
  })
})

describe('filling from a check packet', () => {
  it('takes the reading, the time and the standard in use', () => {
    const fill = checkPacketFill(packet(item({ samplerd: 51.5, standardvalue: 50, resulttype: 1 })), 'w01018', { unit: 'mg/L' }, matches)
    expect(fill).toMatchObject({ reading: 51.5, dataTime: '2026-12-01 08:00:00', standard: { itemNumber: 'CS240007', parameter: 50 } })
    expect(fill.metadata).toMatchObject({ unit: 'mg/L', valueField: 'samplerd', sourceCode: 'w01018' })
  })

  it.each([
    ['a packet without the factor', packet(item({ samplerd: 51 }, { sourceCode: 'w21003', monitoringFactors: 'NH3N', businessKey: 'NH3N' })), { unit: 'mg/L' }, matches, NO_FACTOR],
    ['an unbound factor', packet(item({ samplerd: 51, standardvalue: 50 }, { bindingStatus: 'UNBOUND' })), { unit: 'mg/L' }, matches, METADATA_MESSAGES.unbound],
    ['a reading in another unit than the record', packet(item({ samplerd: 51, standardvalue: 50 }, { units: { samplerd: { symbol: 'µg/L', status: 'KNOWN' } } })), { unit: 'mg/L' }, matches, METADATA_MESSAGES.mismatch],
    ['a record without a unit', packet(item({ samplerd: 51, standardvalue: 50 })), { unit: '' }, matches, METADATA_MESSAGES.unit],
    ['a standard in another unit', packet(item({ samplerd: 51, standardvalue: 50 })), { unit: 'mg/L' }, [{ itemNumber: 'CS1', parameter: 50, parameterUnit: 'ug/L' }], METADATA_MESSAGES.mismatch],
    ['no reading', packet(item({ samplerd: '', standardvalue: 50 })), { unit: 'mg/L' }, matches, NO_READING],
    ['no standard in use', packet(item({ samplerd: 51, standardvalue: 60 })), { unit: 'mg/L' }, matches, NO_STANDARD],
    ['no data time', packet(item({ samplerd: 51, standardvalue: 50 }), { dataTime: ' ' }), { unit: 'mg/L' }, matches, NO_TIME],
  ])('refuses %s', (_, p, business, list, message) => {
    expect(() => checkPacketFill(p, 'w01018', business, list)).toThrow(message)
  })

  it('matches units by their normalised symbol', () => {
    const p = packet(item({ samplerd: 5, standardvalue: 5 }, { units: { samplerd: { symbol: 'μg/m³', status: 'KNOWN' } } }))
    expect(checkPacketFill(p, 'w01018', { unit: 'ug/m3' }, [{ itemNumber: 'CS9', parameter: 5, parameterUnit: 'UG/M3' }]).reading).toBe(5)
  })
})

describe('the unit check before an evaluation', () => {
  it.each([
    ['a plain unit', { unit: 'mg/L' }, ''],
    ['no unit', { unit: '' }, METADATA_MESSAGES.unit],
    ['a checked dimensionless unit', { unit: '', unitDefinition: { symbol: null, status: 'DIMENSIONLESS' }, valueField: 'samplerd' }, ''],
    ['metadata awaiting configuration', { unit: 'mg/L', metadataStatus: 'CONFIGURATION_REQUIRED' }, METADATA_MESSAGES.configurationRequired],
  ])('%s', (_, business, problem) => {
    expect(evaluationUnitProblem(business)).toBe(problem)
  })
})
