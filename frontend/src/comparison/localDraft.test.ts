import { createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import { DRAFT_MESSAGES, manualEntryUuid, saveDraft } from './localDraft'

describe('manual entry identity', () => {
  it.each([
    ['srv|P1|ORG|u1', 'ST-JS-0001/DEV-00002'],
    ['', ''],
    ['作用域', '站点"设备"'],
  ])('is the stamped SHA-256 prefix of the JSON pair (%s, %s)', async (scope, entry) => {
    const digest = createHash('sha256').update(JSON.stringify([scope, entry]), 'utf8').digest()
    const bytes = Buffer.from(digest.subarray(0, 16))
    bytes[6] = (bytes[6] & 0x0f) | 0x50
    bytes[8] = (bytes[8] & 0x3f) | 0x80
    const h = bytes.toString('hex')
    const uuid = await manualEntryUuid(scope, entry)
    expect(uuid).toBe(`${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`)
    expect(uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/)
  })
  it('differs between users for the same entry', async () => {
    expect(await manualEntryUuid('a', 'x')).not.toBe(await manualEntryUuid('b', 'x'))
  })
})

describe('saving a draft', () => {
  const memory = () => {
    const m = new Map<string, string>()
    return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), m }
  }
  it('saves over what it read and refuses what another window wrote meanwhile', () => {
    const s = memory()
    const first = saveDraft(s, 'k', null, { a: 1 })
    expect(saveDraft(s, 'k', first, { a: 2 })).toBe('{"a":2}')
    expect(() => saveDraft(s, 'k', first, { a: 3 })).toThrow(DRAFT_MESSAGES.otherWindow)
    expect(s.m.get('k')).toBe('{"a":2}')
  })
  it('stops when the write does not read back', () => {
    const s = { getItem: () => null, setItem: () => undefined }
    expect(() => saveDraft(s, 'k', null, { a: 1 })).toThrow(DRAFT_MESSAGES.unreliable)
    const full = { getItem: () => null, setItem: () => { throw new Error('quota') } }
    expect(() => saveDraft(full, 'k', null, { a: 1 })).toThrow(DRAFT_MESSAGES.identityFailed)
  })
})
