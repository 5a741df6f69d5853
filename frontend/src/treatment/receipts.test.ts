import { describe, expect, it } from 'vitest'
import type { Entry } from './entry'
import { actionReceiptMatches, checkCloudDraft, commitReceiptMatches, draftReceiptMatches, type EntryDraft } from './receipts'

const payload = (remarks = '') => ({ stationCode: 'ST-1', kind: 'FLOW', remarks, items: [] }) as unknown as Entry
const draft = (over: Partial<EntryDraft> = {}): EntryDraft => ({
  id: 5, version: 1, status: 'ACTIVE', clientDraftId: 'c1', baseRecordId: null, baseRecordVersion: null, businessDate: '2026-12-15',
  shiftCode: 'A', kind: 'FLOW', payload: payload(), committedRecordId: null, ...over,
})

describe('draft save receipt', () => {
  it.each<[string, EntryDraft, Record<string, unknown> | null, boolean]>([
    ['an update one version on', draft(), { ...draft({ version: 2 }) }, true],
    ['a first save', draft({ id: null, version: 0 }), { ...draft({ id: 9, version: 1 }) }, true],
    ['a first save without id', draft({ id: null, version: 0 }), { ...draft({ id: null, version: 1 }) }, false],
    ['another id', draft(), { ...draft({ id: 6, version: 2 }) }, false],
    ['the same version', draft(), { ...draft({ version: 1 }) }, false],
    ['two versions on', draft(), { ...draft({ version: 3 }) }, false],
    ['another client draft id', draft(), { ...draft({ version: 2, clientDraftId: 'c2' }) }, false],
    ['another kind', draft(), { ...draft({ version: 2, kind: 'ENERGY' }) }, false],
    ['another plant', draft(), { ...draft({ version: 2, payload: { ...payload(), stationCode: 'ST-2' } }) }, false],
    ['committed meanwhile', draft(), { ...draft({ version: 2, status: 'COMMITTED' }) }, false],
    ['no answer', draft(), null, false],
  ])('%s', (_name, sent, answer, ok) => {
    expect(draftReceiptMatches(sent, answer, 'ST-1')).toBe(ok)
  })
})

describe('commit receipt', () => {
  const record = { id: 11, version: 1, stationCode: 'ST-1', kind: 'FLOW', ledgerStatus: 'DRAFT' }
  const committed = { status: 'COMMITTED' }
  it.each<[string, unknown, number | null, boolean]>([
    ['a new draft record', { record, draft: committed }, null, true],
    ['status under its other name', { record: { ...record, ledgerStatus: null, status: 'DRAFT' }, draft: committed }, null, true],
    ['the edited record', { record, draft: committed }, 11, true],
    ['another record when editing', { record, draft: committed }, 12, false],
    ['version 0', { record: { ...record, version: 0 }, draft: committed }, null, false],
    ['another plant', { record: { ...record, stationCode: 'ST-2' }, draft: committed }, null, false],
    ['another kind', { record: { ...record, kind: 'ENERGY' }, draft: committed }, null, false],
    ['already confirmed', { record: { ...record, ledgerStatus: 'CONFIRMED' }, draft: committed }, null, false],
    ['draft still active', { record, draft: { status: 'ACTIVE' } }, null, false],
    ['no draft', { record }, null, false],
  ])('%s', (_name, answer, editingId, ok) => {
    expect(commitReceiptMatches(answer, { stationCode: 'ST-1', kind: 'FLOW', editingId })).toBe(ok)
  })
})

describe('action receipt', () => {
  it.each([
    [{ id: 3, version: 5, stationCode: 'ST-1' }, true],
    [{ id: '3', version: 5, stationCode: 'ST-1' }, true],
    [{ id: 3, version: 4, stationCode: 'ST-1' }, false],
    [{ id: 4, version: 5, stationCode: 'ST-1' }, false],
    [{ id: 3, version: 5, stationCode: 'ST-2' }, false],
    [null, false],
  ])('%j', (answer, ok) => {
    expect(actionReceiptMatches(answer, { id: 3, version: 4 }, 'ST-1')).toBe(ok)
  })
})

describe('checking a cloud draft after an unknown save', () => {
  const sent = payload('mine')
  it.each<[string, EntryDraft | null, string]>([
    ['nothing found', null, 'missing'],
    ['committed', draft({ status: 'COMMITTED', committedRecordId: 11 }), 'committed'],
    ['discarded', draft({ status: 'DISCARDED' }), 'changed'],
    ['our payload stored', draft({ version: 2, payload: { ...sent } }), 'saved'],
    ['our payload, keys in another order', draft({ version: 2, payload: JSON.parse(JSON.stringify({ items: [], remarks: 'mine', kind: 'FLOW', stationCode: 'ST-1' })) }), 'saved'],
    ['still the version we wrote against', draft({ version: 1, payload: payload('old') }), 'unchanged'],
    ['another client saved first', draft({ version: 2, payload: payload('theirs') }), 'conflict'],
  ])('%s', (_name, cloud, kind) => {
    expect(checkCloudDraft(cloud, 1, sent).kind).toBe(kind)
  })
})
