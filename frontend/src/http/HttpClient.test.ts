import { describe, expect, it, vi } from 'vitest'
import type { AxiosRequestConfig, AxiosResponse, InternalAxiosRequestConfig } from 'axios'
import { HttpClient, type SessionBridge } from './HttpClient'
import { HttpError } from './HttpError'
import { fakeAdapter, type FakeHandler, type FakeReply } from '@/testing/fakeAdapter'
import { businessToken, makeToken } from '@/testing/tokens'

const TOKEN_A = businessToken({ userCode: 'u1', platformCode: 'P01' })
const TOKEN_B = businessToken({ userCode: 'u1', platformCode: 'P01', n: 2 })

function fakeSession(initial = { access: TOKEN_A, refresh: 'refresh-1' }) {
  const state = { version: 0, access: initial.access, refresh: initial.refresh, stored: initial.refresh, ending: false }
  const events: string[] = []
  const bridge: SessionBridge = {
    sessionVersion: () => state.version,
    accessToken: () => state.access,
    storeRefreshToken: () => state.refresh,
    storedRefreshToken: () => state.stored,
    realmCheck: (token) => (token.startsWith('bad') ? '当前登录会话不属于本端，请重新登录' : undefined),
    adoptRefreshedSession(data) {
      state.access = String(data.accessToken)
      state.refresh = String(data.refreshToken)
      state.stored = state.refresh
      events.push('adopt')
    },
    clearLocalSession() {
      state.version += 1
      state.access = ''
      state.refresh = ''
      events.push('clear')
    },
    removeStoredSession() {
      state.stored = ''
      events.push('remove')
    },
    redirectToExpiredLogin() {
      events.push('redirect')
    },
    sessionEnding: () => state.ending,
  }
  return { state, events, bridge }
}

function headerOf(config: InternalAxiosRequestConfig, name: string): string | undefined {
  const value = config.headers.get(name)
  return value === undefined || value === null || value === false ? undefined : String(value)
}

function setup(handler: FakeHandler, refresh?: (body: Record<string, unknown>) => FakeReply | Promise<FakeReply>) {
  const session = fakeSession()
  const adapter = fakeAdapter(handler)
  const errors: string[] = []
  const successes: string[] = []
  const sleeps: number[] = []
  const refreshCalls: Array<{ url: string; body: Record<string, unknown>; config: AxiosRequestConfig }> = []
  const timers: Array<() => void> = []
  const client = new HttpClient({
    session: session.bridge,
    notify: { error: (m) => errors.push(m), success: (m) => successes.push(m) },
    adapter,
    sleep: async (ms) => {
      sleeps.push(ms)
    },
    setTimer: (fn) => timers.push(fn),
    refreshPost: async (url, body, config) => {
      refreshCalls.push({ url, body, config })
      const reply = refresh ? await refresh(body) : { status: 500 }
      if (reply.fail === 'network') throw Object.assign(new Error('Network Error'), { code: 'ERR_NETWORK', isAxiosError: true })
      const response = { data: reply.data, status: reply.status ?? 200, headers: {}, config, statusText: '' } as AxiosResponse
      if ((reply.status ?? 200) >= 400) throw Object.assign(new Error('failed'), { response, isAxiosError: true })
      return response
    },
  })
  return { client, session, adapter, errors, successes, sleeps, refreshCalls, timers }
}

const ok = (data: unknown = null): FakeReply => ({ data: { code: 200, message: 'ok', data } })

describe('request preparation', () => {
  it('stamps identity, token, platform code, request id and accept', async () => {
    const t = setup(() => ok({ a: 1 }))
    const result = await t.client.get({ url: 'station-service/stations/1' })
    expect(result).toEqual({ code: 200, message: 'ok', data: { a: 1 } })
    const config = t.adapter.calls[0]
    expect(config.url).toBe('station-service/stations/1')
    expect(config.baseURL).toBe('/api')
    expect(headerOf(config, 'X-App-Client')).toBe('BUSINESS')
    expect(headerOf(config, 'Authorization')).toBe('Bearer ' + TOKEN_A)
    expect(headerOf(config, 'X-Platform-Code')).toBe('P01')
    expect(headerOf(config, 'X-Request-ID')).toMatch(/^req_\d+_[0-9a-z]{1,9}$/)
    expect(headerOf(config, 'Accept')).toBe('application/json;charset=UTF-8, */*;q=0.1')
  })

  it('sends login requests without the token or platform header', async () => {
    const t = setup(() => ok())
    await t.client.post({
      url: 'auth-service/login',
      data: { username: 'a' },
      headers: { authorization: 'Bearer x', 'x-platform-code': 'Q' },
    })
    const config = t.adapter.calls[0]
    expect(headerOf(config, 'Authorization')).toBeUndefined()
    expect(headerOf(config, 'X-Platform-Code')).toBeUndefined()
    expect(headerOf(config, 'X-App-Client')).toBe('BUSINESS')
  })

  it('drops a caller-set platform header when the token has no platform code', async () => {
    const t = setup(() => ok())
    t.session.state.access = makeToken({ clientType: 'BUSINESS', roles: 'ROLE_OPERATOR' })
    await t.client.get({ url: 'x', headers: { 'X-Platform-Code': 'FORGED' } })
    expect(headerOf(t.adapter.calls[0], 'X-Platform-Code')).toBeUndefined()
  })

  it('sends a form without a content type even when the caller set multipart', async () => {
    const t = setup(() => ok())
    const form = new FormData()
    form.append('file', new Blob(['x']), 'a.txt')
    await t.client.post({ url: 'upload', data: form, headers: { 'Content-Type': 'multipart/form-data' } })
    const type = t.adapter.calls[0].headers.getContentType()
    expect(!type).toBe(true)
  })

  it('encodes array query values as JSON text', async () => {
    const t = setup(() => ok())
    await t.client.get({ url: 'list', params: { tags: ['a', 'b'], empty: null, n: 3 } })
    const config = t.adapter.calls[0]
    const serialize = (config.paramsSerializer as { serialize: (p: unknown) => string }).serialize
    expect(serialize(config.params)).toBe('tags=' + encodeURIComponent('["a","b"]') + '&n=3')
  })

  it('refuses a token of another realm, logs out and fails as expired', async () => {
    const t = setup(() => ok())
    t.session.state.access = 'bad-token'
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ errorCode: 'SESSION_EXPIRED', code: 401 })
    expect(t.adapter.calls).toHaveLength(0)
    expect(t.session.events).toEqual(['clear', 'remove'])
    expect(t.errors).toEqual([])
    t.timers.forEach((fn) => fn())
    expect(t.session.events).toContain('redirect')
  })

  it('cancels silently when the session changed while the request was out', async () => {
    let release!: (r: FakeReply) => void
    const t = setup(() => new Promise<FakeReply>((r) => (release = r)))
    const pending = t.client.get({ url: 'x' })
    await vi.waitFor(() => expect(t.adapter.calls).toHaveLength(1))
    t.session.state.version += 1
    release({ status: 500, data: {} })
    await expect(pending).rejects.toMatchObject({ kind: 'cancelled' })
    expect(t.errors).toEqual([])
  })
})

describe('failure reporting', () => {
  it('shows the message once and honours showErrorMessage false', async () => {
    const t = setup(() => ({ data: { code: 1107, message: '无权访问站点' } }))
    const error = (await t.client.get({ url: 'x' }).catch((e: unknown) => e)) as HttpError
    expect(error).toBeInstanceOf(HttpError)
    expect(error.errorCode).toBe('STATION_ACCESS_DENIED')
    expect(t.errors).toEqual(['无权访问站点'])
    await t.client.get({ url: 'x', showErrorMessage: false }).catch(() => {})
    expect(t.errors).toHaveLength(1)
  })

  it('shows the server message on success only when asked', async () => {
    const t = setup(() => ({ data: { code: 200, message: '保存成功', data: null } }))
    await t.client.post({ url: 'x' })
    await t.client.post({ url: 'x', showSuccessMessage: true })
    expect(t.successes).toEqual(['保存成功'])
  })

  it('turns a JSON error body of a binary request into the error', async () => {
    const t = setup(() => ({ status: 200, data: { code: 403, message: '不能下载' } }))
    // the fake delivers text; a blob request still parses an error envelope
    const error = (await t.client.getBlob('file').catch((e: unknown) => e)) as HttpError
    expect(error).toBeInstanceOf(HttpError)
    expect(error.message).toBe('不能下载')
  })
})

describe('401 handling and the token refresh', () => {
  const refreshed = { data: { code: 200, data: { accessToken: TOKEN_B, refreshToken: 'refresh-2', user: { id: 1 } } } }

  function failUntilNewToken(config: InternalAxiosRequestConfig): FakeReply {
    return headerOf(config, 'Authorization') === 'Bearer ' + TOKEN_B ? ok('fine') : { status: 401, data: { code: 401 } }
  }

  it('shares one refresh among three requests that fail together', async () => {
    const t = setup(failUntilNewToken, () => refreshed)
    const results = await Promise.all([t.client.get({ url: 'a' }), t.client.get({ url: 'b' }), t.client.get({ url: 'c' })])
    expect(results.map((r) => (r as { data: unknown }).data)).toEqual(['fine', 'fine', 'fine'])
    expect(t.refreshCalls).toHaveLength(1)
    expect(t.refreshCalls[0].url).toBe('/api/auth-service/saas-refresh')
    expect(t.refreshCalls[0].body).toEqual({ refreshToken: 'refresh-1', clientType: 'BUSINESS' })
    expect(t.refreshCalls[0].config.headers).toMatchObject({ 'X-App-Client': 'BUSINESS' })
    expect(t.adapter.calls).toHaveLength(6)
    expect(t.session.events).toEqual(['adopt'])
    expect(t.session.state.version).toBe(0)
    expect(t.errors).toEqual([])
  })

  it('logs out once when the refresh is refused with 403', async () => {
    const t = setup(() => ({ status: 401, data: {} }), () => ({ status: 403, data: { code: 403 } }))
    const outcomes = await Promise.allSettled([t.client.get({ url: 'a' }), t.client.get({ url: 'b' }), t.client.get({ url: 'c' })])
    expect(t.refreshCalls).toHaveLength(1)
    for (const outcome of outcomes) {
      expect(outcome.status).toBe('rejected')
      expect((outcome as PromiseRejectedResult).reason).toMatchObject({ errorCode: 'SESSION_EXPIRED', message: '登录已过期，请重新登录' })
    }
    expect(t.session.events.filter((e) => e === 'clear')).toHaveLength(1)
    expect(t.errors).toEqual([])
  })

  it('logs out by force when the refreshed token belongs to another realm', async () => {
    const t = setup(() => ({ status: 401, data: {} }), () => ({ data: { code: 200, data: { accessToken: 'bad-admin-token', refreshToken: 'refresh-2' } } }))
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ errorCode: 'SESSION_EXPIRED' })
    expect(t.session.events).toEqual(['clear', 'remove'])
    expect(t.session.state.access).toBe('')
    expect(t.errors).toEqual([])
  })

  it('keeps the session when the refresh meets a network failure', async () => {
    const t = setup(() => ({ status: 401, data: {} }), () => ({ fail: 'network' }))
    const outcomes = await Promise.allSettled([t.client.get({ url: 'a' }), t.client.get({ url: 'b' }), t.client.get({ url: 'c' })])
    expect(t.refreshCalls).toHaveLength(1)
    for (const outcome of outcomes) {
      expect((outcome as PromiseRejectedResult).reason).toMatchObject({ errorCode: 'NETWORK_ERROR', kind: 'network' })
    }
    expect(t.session.events).toEqual([])
    expect(t.errors).toEqual(['网络连接失败，请检查网络后重试'])
  })

  it('logs out without a second refresh when the re-sent request gets 401 again', async () => {
    const t = setup(() => ({ status: 401, data: {} }), () => refreshed)
    await expect(t.client.get({ url: 'a' })).rejects.toMatchObject({ errorCode: 'SESSION_EXPIRED' })
    expect(t.refreshCalls).toHaveLength(1)
    expect(t.adapter.calls).toHaveLength(2)
    expect(t.session.events).toEqual(['adopt', 'clear', 'remove'])
  })

  it('fails a login with 401 as LOGIN_FAILED without refreshing', async () => {
    const t = setup(() => ({ status: 401, data: { code: 401, message: '密码错误' } }))
    await expect(t.client.post({ url: 'auth-service/login', showErrorMessage: false })).rejects.toMatchObject({
      errorCode: 'LOGIN_FAILED',
      kind: 'auth',
      message: '密码错误',
    })
    expect(t.refreshCalls).toHaveLength(0)
  })

  it('shows an organisation-token 401 like any failure', async () => {
    const t = setup(() => ({ status: 401, data: { errorCode: 'ORGANIZATION_TOKEN_INVALID' } }))
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ errorCode: 'ORGANIZATION_TOKEN_INVALID' })
    expect(t.refreshCalls).toHaveLength(0)
    expect(t.errors).toEqual(['组织访问令牌无效，请更新访问令牌'])
  })

  it('without a refresh token logs out at once', async () => {
    const t = setup(() => ({ status: 401, data: {} }))
    t.session.state.refresh = ''
    t.session.state.stored = ''
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ errorCode: 'SESSION_EXPIRED' })
    expect(t.refreshCalls).toHaveLength(0)
    expect(t.session.events).toEqual(['clear', 'remove'])
  })

  it.each([
    ['answered 401 (tokens already revoked)', { status: 401, data: { code: 401 } }],
    ['answered 500', { status: 500, data: { code: 500, message: '服务器错误' } }],
  ])('drops a request of a session being logged out that is %s, silently and without a refresh', async (_, reply) => {
    const t = setup(() => reply as FakeReply, () => ({ status: 403, data: { code: 403 } }))
    t.session.state.ending = true
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ kind: 'cancelled' })
    expect(t.refreshCalls).toHaveLength(0)
    expect(t.session.events).toEqual([])
    expect(t.errors).toEqual([])
    t.timers.forEach((fn) => fn())
    expect(t.session.events).toEqual([])
  })

  it('drops a refresh that fails once the logout has begun', async () => {
    let release: () => void = () => {}
    const held = new Promise<void>((r) => (release = r))
    const t = setup(() => ({ status: 401, data: {} }), async () => {
      await held
      return { status: 401, data: { code: 401 } }
    })
    const pending = t.client.get({ url: 'x' })
    await vi.waitFor(() => expect(t.refreshCalls).toHaveLength(1))
    t.session.state.ending = true
    release()
    await expect(pending).rejects.toMatchObject({ kind: 'cancelled' })
    t.timers.forEach((fn) => fn())
    expect(t.session.events).toEqual([])
    expect(t.errors).toEqual([])
  })

  it('rejects a refresh answer without both tokens with 502 and keeps the session', async () => {
    const t = setup(() => ({ status: 401, data: {} }), () => ({ data: { code: 200, data: { accessToken: TOKEN_B } } }))
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ code: 502, message: '登录状态刷新响应异常，请稍后重试' })
    expect(t.session.events).toEqual([])
  })
})

describe('retry rule', () => {
  const cases: Array<{ name: string; status: number; options: Record<string, unknown>; attempts: number }> = [
    { name: '503 with retry: three attempts', status: 503, options: { retry: true }, attempts: 3 },
    { name: '503 without retry: one attempt', status: 503, options: {}, attempts: 1 },
    { name: '500 is never retried', status: 500, options: { retry: true }, attempts: 1 },
    { name: 'maxRetries 9 is clamped to five retries', status: 504, options: { retry: true, maxRetries: 9 }, attempts: 6 },
    { name: 'maxRetries 0 means one attempt', status: 502, options: { retry: true, maxRetries: 0 }, attempts: 1 },
    { name: 'maxRetries 1.7 rounds down', status: 408, options: { retry: true, maxRetries: 1.7 }, attempts: 2 },
  ]

  it.each(cases)('$name', async ({ status, options, attempts }) => {
    const t = setup(() => ({ status, data: {} }))
    await expect(t.client.get({ url: 'x', ...options })).rejects.toBeInstanceOf(HttpError)
    expect(t.adapter.calls).toHaveLength(attempts)
    expect(t.sleeps).toEqual(Array(attempts - 1).fill(1000))
    expect(t.errors).toHaveLength(1)
  })

  it('stops retrying when a later attempt succeeds', async () => {
    const t = setup((_c, i) => (i < 2 ? { status: 503, data: {} } : ok('third')))
    const result = await t.client.get<{ data: string }>({ url: 'x', retry: true, retryDelay: 250 })
    expect(result.data).toBe('third')
    expect(t.sleeps).toEqual([250, 250])
    expect(t.errors).toEqual([])
  })
})

describe('page normalisation of answers', () => {
  it('adds page fields from the request when the server gives none', async () => {
    const content = Array.from({ length: 5 }, (_, i) => ({ i }))
    const t = setup(() => ok({ content, totalElements: 45 }))
    const answer = await t.client.get<{ data: Record<string, unknown> }>({ url: 'list', params: { page: 2, size: 20 } })
    expect(answer.data).toMatchObject({ number: 2, size: 20, totalPages: 3, last: true, hasNext: false, first: false, hasPrevious: true })
  })

  it('fails an answer with envelope code 201 with its message', async () => {
    const t = setup(() => ({ data: { code: 201, message: '已受理', data: {} } }))
    await expect(t.client.get({ url: 'x' })).rejects.toMatchObject({ message: '已受理' })
    const u = setup(() => ({ data: { code: 201, data: {} } }))
    await expect(u.client.get({ url: 'x' })).rejects.toMatchObject({ message: '列表查询失败' })
  })
})
