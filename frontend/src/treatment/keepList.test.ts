import { describe, expect, it } from 'vitest'
import { KEEP_LIMIT, keepEntry, keepStorageKey, parseKeepList, type KeptEntry } from './keepList'

const kept = (key: string, over: Partial<KeptEntry> = {}): KeptEntry => ({
  key, savedAt: 0, payload: {}, draft: null, correction: null, reason: '', originals: null, uncertainCommit: false, uncertainDraft: false,
  commitRequestId: '', businessDate: '2026-12-15', shiftCode: 'A', ...over,
})
const full = (unknownAt: (i: number) => Partial<KeptEntry>) => Array.from({ length: KEEP_LIMIT }, (_, i) => kept('k' + i, unknownAt(i)))

describe('keep-list', () => {
  it('puts an entry first and replaces its own older copy', () => {
    const r = keepEntry([kept('a'), kept('b')], kept('b', { savedAt: 9 }))
    expect(r.ok && r.list.map((e) => [e.key, e.savedAt])).toEqual([['b', 9], ['a', 0]])
  })

  it('a full list takes a newer copy of an entry already held without dropping anything', () => {
    const r = keepEntry(full(() => ({})), kept('k10', { savedAt: 1 }))
    expect(r.ok && r.dropped).toBe(null)
    expect(r.list).toHaveLength(KEEP_LIMIT)
  })

  it.each<[string, (i: number) => Partial<KeptEntry>, string | null]>([
    ['the oldest known outcome gives way', () => ({}), 'k49'],
    ['an unknown commit is skipped', (i) => (i === 49 ? { uncertainCommit: true } : {}), 'k48'],
    ['an unknown draft save is skipped', (i) => (i >= 45 ? { uncertainDraft: true } : {}), 'k44'],
    ['all unknown: nothing is dropped and the new entry is refused', () => ({ uncertainCommit: true }), null],
  ])('full: %s', (_name, state, dropped) => {
    const list = full(state)
    const r = keepEntry(list, kept('new'))
    if (dropped === null) {
      expect(r.ok).toBe(false)
      expect(r.list.map((e) => e.key)).toEqual(list.map((e) => e.key))
    } else {
      expect(r.ok && r.dropped?.key).toBe(dropped)
      expect(r.list[0].key).toBe('new')
      expect(r.list).toHaveLength(KEEP_LIMIT)
      expect(r.list.filter((e) => e.uncertainCommit || e.uncertainDraft)).toHaveLength(list.filter((e) => e.uncertainCommit || e.uncertainDraft).length)
    }
  })

  it('names the account and plant in the storage key', () => {
    expect(keepStorageKey({ realm: 'BUSINESS', serverStamp: 's1', platformCode: 'JS01', orgCode: 'O1', userCode: 'u1', stationCode: 'ST-1' }))
      .toBe('treatment-entry-v2:["BUSINESS","s1","JS01","O1","u1"]:ST-1')
  })

  it.each([[null], ['not json'], ['{"a":1}']])('an unreadable store %s counts as empty', (text) => {
    expect(parseKeepList(text)).toEqual([])
  })
})
