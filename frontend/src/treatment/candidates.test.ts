import { describe, expect, it } from 'vitest'
import { normaliseCandidate } from './candidates'
import { draftPayload } from './draftPayload'
import type { Entry, EntryItem } from './entry'
import { newItem } from './itemDefaults'

describe('candidate rows', () => {
  it.each([
    ['an online value', false, { candidateId: 'ONL-1', pointCode: 'P', factorCode: 'w01018', value: 20.5, unit: 'mg/L', dataTime: 't1', mn: 'MN1', flag: 'N', manualEligible: true, alreadyImported: false, qualityReason: null },
      { id: 'ONL-1', observedAt: 't1', mnNumber: 'MN1', qualityFlag: 'N', eligible: true, reason: '' }],
    ['an imported online value', false, { candidateId: 'ONL-2', dataTime: 't', manualEligible: true, alreadyImported: true, importedRecordId: 9 },
      { id: 'ONL-2', eligible: false, importedRecordId: 9 }],
    ['a flagged online value', false, { candidateId: 'ONL-3', measuredAt: 'm', dataTime: 'd', flag: 'D', manualEligible: false, qualityReason: '仪器故障' },
      { observedAt: 'm', qualityFlag: 'D', eligible: false, reason: '仪器故障' }],
    ['a laboratory result', true, { candidateId: 'LAB-1', recordNumber: 'LM1', resultVersion: 3, manualEligible: true, alreadyImported: false, ineligibleReason: null, method: '重铬酸盐法', measuredAt: 't' },
      { mnNumber: 'LM1', qualityFlag: '已批准结果 v3', eligible: true, reason: '重铬酸盐法' }],
    ['an unapproved laboratory result', true, { candidateId: 'LAB-2', recordNumber: 'LM2', resultVersion: 1, manualEligible: false, ineligibleReason: '未批准', method: 'x' },
      { eligible: false, reason: '未批准' }],
  ])('%s', (_name, lab, raw, expected) => {
    expect(normaliseCandidate(raw, lab)).toMatchObject(expected)
  })
})

describe('draft payload', () => {
  const base = (over: Partial<Entry> = {}): Entry => ({
    id: 7, version: 3, kind: 'FLOW', stationCode: 'S', shiftCode: 'A', observedAt: 't', windowStart: '', windowEnd: 'e', remarks: '', attachments: [], items: [],
    requestId: 'r', processVersionId: 1, workflowId: 4, workflowItemId: 5, pendingEvidenceRefs: [], evidenceReplacement: null, ...over,
  })
  const stored = (id: number, action: EntryItem['correctionAction']): EntryItem => ({ ...newItem('FLOW', 't', 'S'), id, originalItemId: id, correctionAction: action, value: 3, sourceType: 'AUTO', sourceKey: 'k', sourceSnapshot: '{}' })

  it('turns empty values into null and keeps the work order', () => {
    const p = draftPayload(base(), null)
    expect([p.windowStart, p.remarks, p.windowEnd, p.workflowId, p.workflowItemId]).toEqual([null, null, 'e', 4, 5])
  })

  it('drops the work order of an evidence replacement', () => {
    const p = draftPayload(base({ evidenceReplacement: { linkId: 1, expectedVersion: 2, reason: 'r', completed: false } }), null)
    expect([p.workflowId, p.workflowItemId]).toEqual([null, null])
  })

  it('sends original items of a correction as correction items and keeps only new items', () => {
    const fresh = { ...newItem('FLOW', 't', 'S'), value: 1 }
    const p = draftPayload(base({ items: [stored(1, 'KEEP'), stored(2, 'OMIT'), stored(3, 'MANUAL_REPLACE'), fresh] }), { reason: '读数错', originals: [] })
    expect(p.correctionOf).toBe(7)
    expect(p.correctionReason).toBe('读数错')
    expect(p.items.map((i) => i.clientKey)).toEqual([fresh.clientKey])
    const ci = p.correctionItems as Record<string, unknown>[]
    expect(ci.map((c) => [c.originalItemId, c.correctionAction, 'replacement' in c])).toEqual([[1, 'KEEP', false], [2, 'OMIT', false], [3, 'MANUAL_REPLACE', true]])
    expect(ci[2].replacement).toMatchObject({ id: null, sourceType: 'MANUAL', sourceKey: null, sourceSnapshot: null, value: 3 })
  })
})
