import { describe, expect, it } from 'vitest'
import { keepKeyForContent, refusedWrite } from './requestKey'

describe('request keys', () => {
  it('keeps the key while the same content is resent and makes a new one for new content or after settling', () => {
    let n = 0
    const k = keepKeyForContent(() => `key-${++n}`)
    const a = { mode: 'UNMIXED', reason: 'r' }
    expect(k.keyFor(a)).toBe('key-1')
    expect(k.keyFor({ ...a })).toBe('key-1')
    expect(k.keyFor({ ...a, reason: 'other' })).toBe('key-2')
    k.settle()
    expect(k.keyFor({ ...a, reason: 'other' })).toBe('key-3')
  })
  it.each([
    [{ code: 409, status: 409 }, true], [{ code: 702, status: 200 }, true], [{ code: 422, status: 422 }, true],
    [{ code: 0, kind: 'network' }, false], [{ code: 408, status: 408 }, false], [{ code: 500, status: 500 }, false], [{ code: 400, status: 502 }, false], [null, false],
  ])('%j refused: %j', (f, r) => expect(refusedWrite(f)).toBe(r))
})
