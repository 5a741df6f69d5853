import { describe, expect, it } from 'vitest'
import { CHECK_MESSAGES, envelopeProblem, readBackProblem, sameRecordState } from './recordCheck'

const item = (over: object = {}) => ({ id: 11, clientKey: 'k1', deviceProjectId: 5, configurationVersion: 1, monitoringFactors: 'COD', referenceAssignments: [], ...over })
const ref = { sourceType: 'STATION_MEASUREMENT', sourceId: 3, versionId: 1 }
const detail = (over: object = {}) => ({ id: 21, comparisonRecordId: 1, comparisonItemId: 11, deviceProjectId: 5, monitoringFactors: 'COD', sourceGroupKey: 'g1', measuredValue: 12, sourceRef: ref, ...over })
const record = (over: object = {}) => ({ id: 1, schemaVersion: 3, comparisonItems: [item()], ...over })

describe('the envelope sent', () => {
  it.each([
    ['a whole record', { record: record(), details: [detail()] }, ''],
    ['a third key', { record: record(), details: [detail()], extra: 1 }, CHECK_MESSAGES.shape],
    ['schema 2', { record: record({ schemaVersion: 2 }), details: [detail()] }, CHECK_MESSAGES.incomplete],
    ['no details', { record: record(), details: [] }, CHECK_MESSAGES.incomplete],
    ['a repeated factor', { record: record({ comparisonItems: [item(), item({ deviceProjectId: 6 })] }), details: [detail()] }, CHECK_MESSAGES.items],
    ['configuration version 0', { record: record({ comparisonItems: [item({ configurationVersion: 0 })] }), details: [detail()] }, CHECK_MESSAGES.items],
    ['no reference list', { record: record({ comparisonItems: [item({ referenceAssignments: null })] }), details: [detail()] }, CHECK_MESSAGES.items],
    ['a detail of another factor', { record: record(), details: [detail({ monitoringFactors: 'NH3-N' })] }, CHECK_MESSAGES.detailFactor],
    ['a detail without group key', { record: record(), details: [detail({ sourceGroupKey: null })] }, CHECK_MESSAGES.detailFactor],
    ['a reference with version 0', { record: record(), details: [detail({ referenceRef: { ...ref, versionId: 0 } })] }, CHECK_MESSAGES.badRef],
    ['a value without its source', { record: record(), details: [detail({ sourceRef: null })] }, CHECK_MESSAGES.needsSource],
    ['an empty placeholder without source', { record: record(), details: [detail({ sourceRef: null, measuredValue: null })] }, ''],
  ])('%s', (_, envelope, problem) => expect(envelopeProblem(envelope)).toBe(problem))
})

describe('a record read back', () => {
  it.each([
    ['whole', record(), [detail()], ''],
    ['a detail of another record', record(), [detail({ comparisonRecordId: 2 })], CHECK_MESSAGES.detailIds],
    ['repeated detail ids', record(), [detail(), detail()], CHECK_MESSAGES.detailIds],
    ['an item without id', record({ comparisonItems: [item({ id: null })] }), [detail({ comparisonItemId: null })], CHECK_MESSAGES.itemIds],
  ])('%s', (_, r, d, problem) => expect(readBackProblem(r, d)).toBe(problem))
  it('sees a change between two reads', () => {
    const a = { id: 1, recordNumber: 'BD1', version: 2, stationCode: 'S', deviceCode: 'D', ledgerStatus: 'DRAFT', labResultPending: false, approvalScope: null }
    expect(sameRecordState(a, { ...a, stationName: 'x' })).toBe(true)
    expect(sameRecordState(a, { ...a, version: 3 })).toBe(false)
    expect(sameRecordState(a, { ...a, labResultPending: true })).toBe(false)
  })
})
