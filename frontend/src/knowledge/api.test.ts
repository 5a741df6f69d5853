import { describe, expect, it, vi } from 'vitest'
import { createKnowledgeRequest, publicFileUrl } from './api'

function jsonResponse(status: number, body: unknown): Response {
  return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } })
}

function setup(loggedIn = true) {
  const fetch = vi.fn(async (_url: string, _init: RequestInit) => jsonResponse(200, { code: 200, data: { ok: 1 } }))
  const http = { request: vi.fn(async (_o: unknown) => ({ code: 200, data: { private: true } }) as never) }
  const request = createKnowledgeRequest({ fetch, http, loggedIn: () => loggedIn })
  return { fetch, http, request }
}

describe('knowledge request adapter', () => {
  it('sends public paths straight through fetch with a JSON body and the short time-out', async () => {
    vi.useFakeTimers()
    try {
      const { fetch, http, request } = setup(false)
      await expect(request('/public/resources/3/play', { method: 'POST', body: {}, params: { page: 0, q: '' } })).resolves.toEqual({ ok: 1 })
      const [url, init] = fetch.mock.calls[0]
      expect(url).toBe('/api/knowledge-service/public/resources/3/play?page=0')
      expect(init.method).toBe('POST')
      expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json')
      expect(http.request).not.toHaveBeenCalled()
      // The time-out aborts a hanging public read after 20 s.
      let seen: AbortSignal | undefined
      fetch.mockImplementationOnce((_u, i) => {
        seen = i.signal as AbortSignal
        return new Promise((_r, reject) => seen!.addEventListener('abort', () => reject(new Error('aborted'))))
      })
      const hanging = request('/public/resources').catch((e: Error) => e.message)
      vi.advanceTimersByTime(19999)
      expect(seen!.aborted).toBe(false)
      vi.advanceTimersByTime(1)
      expect(await hanging).toBe('知识库服务暂不可用，请稍后重试')
    } finally {
      vi.useRealTimers()
    }
  })

  it.each([
    ['unreadable answer', () => new Response('<html>', { status: 200 }), '知识库服务暂不可用，请稍后重试'],
    ['error envelope', () => jsonResponse(404, { code: 404, message: '资料不存在' }), '资料不存在'],
    ['code other than 200 on a 2xx', () => jsonResponse(200, { code: 500 }), '知识库请求失败'],
  ])('fails a public call on %s', async (_l, reply, message) => {
    const { fetch, request } = setup()
    fetch.mockImplementationOnce(async () => reply())
    await expect(request('/public/topics')).rejects.toThrow(message)
  })

  it('sends every other path through the HTTP client without retry or automatic message', async () => {
    const { fetch, http, request } = setup(true)
    const form = new FormData()
    form.append('file', new Blob(['x']), 'a.pdf')
    await expect(request('/mine/files', { method: 'POST', body: form })).resolves.toEqual({ private: true })
    expect(fetch).not.toHaveBeenCalled()
    expect(http.request.mock.calls[0][0]).toMatchObject({ url: 'knowledge-service/mine/files', method: 'post', timeout: 600000, retry: false, showErrorMessage: false, data: form })
    await request('/me')
    expect(http.request.mock.calls[1][0]).toMatchObject({ timeout: 20000 })
  })

  it('never calls private paths without a login', async () => {
    const { http, request } = setup(false)
    await expect(request('/mine/resources')).rejects.toThrow('请先登录后再操作')
    await expect(request('/admin/reports')).rejects.toThrow('请先登录后再操作')
    expect(http.request).not.toHaveBeenCalled()
  })

  it('encodes public file addresses', () => {
    expect(publicFileUrl('a/b')).toBe('/api/knowledge-service/public/files/a%2Fb')
    expect(publicFileUrl('abc', true)).toBe('/api/knowledge-service/public/files/abc?download=1')
  })
})
