import { describe, expect, it, vi } from 'vitest'
import { createPreviewKeeper, PREVIEW_REFRESH_MS, preparePreviewAddress, type PreviewDeps } from './preview'

const FILE = 'ab'.repeat(16)

function deps(answer: unknown): PreviewDeps & { post: ReturnType<typeof vi.fn> } {
  const post = vi.fn(async () => answer)
  return {
    post,
    withTicket: async (signal, cb) => cb({ signal, headers: { 'X-Desktop-Preview-Ticket': '{"t":1}' }, assertCurrent: () => {} }),
  }
}

describe('preview address', () => {
  it('posts with the ticket headers and prefixes the answer path with /api', async () => {
    const d = deps({ code: 200, data: { path: `/knowledge-service/preview/files/${FILE}/${'0'.repeat(32)}`, expiresAt: 'x' } })
    const url = await preparePreviewAddress(d, 'mine', FILE)
    expect(url).toBe(`/api/knowledge-service/preview/files/${FILE}/${'0'.repeat(32)}`)
    expect(d.post).toHaveBeenCalledWith(expect.objectContaining({
      url: `knowledge-service/mine/files/${FILE}/preview`,
      method: 'post',
      headers: { 'X-Desktop-Preview-Ticket': '{"t":1}' },
      timeout: 20000,
      retry: false,
      showErrorMessage: false,
    }))
  })

  it('refuses an empty address and names a failure without a message', async () => {
    await expect(preparePreviewAddress(deps({ data: { path: '' } }), 'admin', FILE)).rejects.toThrow('预览地址为空，请重试')
    const failing: PreviewDeps = { post: vi.fn(), withTicket: async () => Promise.reject({}) }
    await expect(preparePreviewAddress(failing, 'admin', FILE)).rejects.toThrow('预览授权失败，请重试')
  })
})

describe('preview keeper', () => {
  it('renews every 8 minutes, drops late answers and clears on a load failure', async () => {
    vi.useFakeTimers()
    try {
      let n = 0
      const prepare = vi.fn(async () => `/api/p/${++n}`)
      const keeper = createPreviewKeeper({ prepare, onChange: () => {} })
      await keeper.show(FILE, 'mine')
      expect(keeper.get(FILE)).toMatchObject({ url: '/api/p/1', version: 1 })
      await vi.advanceTimersByTimeAsync(PREVIEW_REFRESH_MS)
      expect(keeper.get(FILE)).toMatchObject({ url: '/api/p/2', version: 2 })
      keeper.failed(FILE)
      expect(keeper.get(FILE)).toMatchObject({ url: '', error: '预览加载失败，请重新授权后重试。' })
      // A slower first answer never overwrites a newer one.
      let release: (v: string) => void = () => {}
      prepare.mockImplementationOnce(() => new Promise<string>((r) => (release = r)))
      const slow = keeper.refreshAll()
      await keeper.show(FILE, 'mine')
      release('/api/p/old')
      await slow
      expect(keeper.get(FILE)!.url).toBe('/api/p/3')
      keeper.closeAll()
      await vi.advanceTimersByTimeAsync(PREVIEW_REFRESH_MS * 2)
      expect(prepare).toHaveBeenCalledTimes(4)
    } finally {
      vi.useRealTimers()
    }
  })
})
