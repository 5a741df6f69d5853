import { describe, expect, it, vi } from 'vitest'
import { createRealmStorage } from '@/shell/realmStorage'
import { HttpError } from '@/http/HttpError'
import type { HttpRequestOptions } from '@/http/types'
import { journalKey } from './journal'
import { isRefusal } from './outcome'
import { createLedgerWriter, LedgerOutcomeUnknown, LedgerWriteBlocked, withVersion } from './writer'

const TABLE = { codes: [400, 409, 800] }
const err = (code: number, status: number | undefined, kind = 'business') => new HttpError('x', { code, status, errorCode: 'X', kind: kind as never })

function setup(transport: (o: HttpRequestOptions) => Promise<unknown>) {
  const backing = new Map<string, string>()
  const fake = {
    getItem: (k: string) => backing.get(k) ?? null,
    setItem: (k: string, v: string) => void backing.set(k, v),
    removeItem: (k: string) => void backing.delete(k),
    key: (i: number) => [...backing.keys()][i] ?? null,
    get length() { return backing.size },
    clear: () => backing.clear(),
  } as unknown as Storage
  const storage = createRealmStorage(() => fake)
  const send = vi.fn(transport)
  const writer = createLedgerWriter({ form: 'repair:new', scope: () => 'me', storage, refusals: TABLE, transport: send, newKey: () => 'key-0123456789abcdef' })
  return { writer, send, storage, stored: () => storage.getItem(journalKey('me', 'repair:new')) }
}

const create = { method: 'post' as const, url: 'station-service/repairs', data: { a: 1 }, idempotent: true, fileKey: 'batch-1' }

describe('refused or unknown', () => {
  it.each([
    ['a listed code under 500', err(409, 409), true],
    ['a listed business code with HTTP 200', err(800, 200), true],
    ['a listed code with a server-side status', err(400, 502), false],
    ['a code the table does not list', err(702, 200), false],
    ['no answer at all', err(0, undefined, 'network'), false],
    ['a time-out', err(408, undefined, 'timeout'), false],
    ['a cancelled request (identity changed mid-flight)', err(-1, undefined, 'cancelled'), false],
    ['not an error object', 'boom', false],
  ])('%s', (_name, failure, refused) => expect(isRefusal(failure, TABLE)).toBe(refused))
})

describe('the journal of unknown outcomes', () => {
  it('is written before the request is sent and cleared by the answer', async () => {
    let seenDuringSend: string | null = null
    const { writer, stored, send } = setup(async () => {
      seenDuringSend = stored()
      return { data: { id: 1 } }
    })
    await writer.send(create)
    expect(JSON.parse(seenDuringSend!)).toMatchObject({ key: 'key-0123456789abcdef', request: create })
    expect(stored()).toBeNull()
    const sent = send.mock.calls[0][0]
    expect(sent).toMatchObject({ method: 'post', headers: { 'Idempotency-Key': 'key-0123456789abcdef' }, params: { fileKey: 'batch-1' }, retry: false, showErrorMessage: false })
  })

  it('keeps an unknown outcome and blocks the next write until confirmed by replaying the same request', async () => {
    let fail = true
    const { writer, send, stored } = setup(async () => {
      if (fail) throw err(0, undefined, 'network')
      return { data: { id: 7 } }
    })
    await expect(writer.send(create)).rejects.toBeInstanceOf(LedgerOutcomeUnknown)
    expect(stored()).not.toBeNull()
    await expect(writer.send({ ...create, data: { a: 2 } })).rejects.toBeInstanceOf(LedgerWriteBlocked)
    expect(send).toHaveBeenCalledTimes(1)
    fail = false
    expect(await writer.replay()).toEqual({ data: { id: 7 } })
    // the same request, same key
    expect(send.mock.calls[1][0]).toEqual(send.mock.calls[0][0])
    expect(stored()).toBeNull()
  })

  it('is confirmed by reading the receipt, and not dropped while the receipt does not show the write', async () => {
    const { writer, stored } = setup(async () => { throw err(504, 504, 'timeout') })
    await expect(writer.send(create)).rejects.toBeInstanceOf(LedgerOutcomeUnknown)
    expect(writer.confirm(false)).toBe(false)
    expect(stored()).not.toBeNull()
    expect(writer.confirm(true)).toBe(true)
    expect(stored()).toBeNull()
  })

  it('is dropped on a refusal, also when a replay is refused', async () => {
    let answer: unknown = err(409, 409)
    const { writer, stored } = setup(async () => { throw answer })
    await expect(writer.send(create)).rejects.toBe(answer)
    expect(stored()).toBeNull()
    answer = err(500, 500, 'server')
    await expect(writer.send(create)).rejects.toBeInstanceOf(LedgerOutcomeUnknown)
    answer = err(400, 400, 'validation')
    await expect(writer.replay()).rejects.toBe(answer)
    expect(stored()).toBeNull()
  })

  it('does not send what it could not keep', async () => {
    const { writer, send, storage } = setup(async () => ({}))
    vi.spyOn(storage, 'setItem').mockImplementation(() => { throw new Error('QuotaExceededError') })
    await expect(writer.send(create)).rejects.toThrow('本机空间不足')
    expect(send).not.toHaveBeenCalled()
  })

  it('refuses a write without a version', () => {
    expect(withVersion({ a: 1 }, 3, 'm')).toEqual({ a: 1, version: 3 })
    expect(withVersion({}, 0, 'm', 'expectedVersion')).toEqual({ expectedVersion: 0 })
    for (const bad of [undefined, null, -1, 1.5, '2']) expect(() => withVersion({}, bad, '缺少原维修版本，请刷新核对后保存')).toThrow('缺少原维修版本')
  })
})
