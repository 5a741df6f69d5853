import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const sent: { body: Record<string, unknown> }[] = []
let answers: (() => unknown)[] = []
vi.mock('../api', () => ({
  custodyAction: vi.fn(async (_id: unknown, _a: unknown, body: Record<string, unknown>) => {
    sent.push({ body: JSON.parse(JSON.stringify(body)) })
    return answers.shift()!()
  }),
  custodyPolicy: vi.fn(),
}))
vi.mock('@/desktop', () => ({ currentServerStamp: () => 'http://sim' }))

const { useCustody } = await import('./use-custody')

const device = { deviceId: 7, deviceVersion: 3, custodyMode: 'REGISTRATION', canRegister: true, active: null }
const draft = { action: 'register' as const, reason: '比对', photos: [], condition: '', expectedReturnAt: Date.now() + 86_400_000 }
const receipt = (version: number) => () => ({ code: 200, data: { deviceId: 7, custody: { id: 40, version, mode: 'REGISTRATION', status: 'IN_USE' } } })
const fails = (code: number, status: number | undefined, kind = 'business') => () => { throw Object.assign(new Error('设备状态已变化'), { code, status, kind }) }

function setup() {
  const messages: string[] = []
  const notice = { error: (t: string) => void messages.push(t), success: (t: string) => void messages.push(t) }
  const c = useCustody(notice, () => 'U-ENG', async () => {})
  return { c, messages }
}

beforeEach(() => {
  setActivePinia(createPinia())
  localStorage.clear()
  sent.length = 0
  answers = []
})

describe('custody submissions', () => {
  it('keeps a submission whose receipt shows another version, and retries it with the same request key', async () => {
    const { c, messages } = setup()
    answers = [receipt(2), receipt(1)]
    await c.submit(device, draft)
    expect(messages).toEqual(['交接回执不完整，尚不能确认操作结果'])
    expect(c.pending.value).not.toBeNull()
    // nothing new starts while it is unconfirmed
    expect(await c.submit(device, draft)).toBe(false)
    expect(messages.at(-1)).toBe('请先核对或重试尚未确认的交接提交')
    // it survives a reload of the page
    expect(setup().c.pending.value?.body.requestKey).toBe(sent[0].body.requestKey)
    await c.retry()
    expect(sent).toHaveLength(2)
    expect(sent[1].body).toEqual(sent[0].body)
    expect(String(sent[0].body.requestKey)).toMatch(/^device-custody-[0-9a-f-]{36}$/)
    expect(messages.at(-1)).toBe('设备交接已更新')
    expect(c.pending.value).toBeNull()
    expect(setup().c.pending.value).toBeNull()
  })

  it.each([
    ['a refusal drops it', fails(409, 409), null, '设备状态已变化；请刷新交接记录后核对。'],
    ['a lost answer keeps it', fails(0, undefined, 'network'), 'kept', '设备状态已变化；结果尚未确认，请保留原请求号重试。'],
    ['a server fault keeps it', fails(500, 500, 'server'), 'kept', '设备状态已变化；结果尚未确认，请保留原请求号重试。'],
  ])('%s', async (_n, answer, kept, message) => {
    const { c, messages } = setup()
    answers = [answer]
    await c.submit(device, draft)
    expect(messages).toEqual([message])
    expect(c.pending.value === null ? null : 'kept').toBe(kept)
  })
})
