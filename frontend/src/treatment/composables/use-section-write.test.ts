import { describe, expect, it, vi } from 'vitest'
import { useSectionWrite } from './use-section-write'

describe('useSectionWrite', () => {
  it('drops a call made while one runs', async () => {
    const s = useSectionWrite()
    let release!: () => void
    const first = s.write(() => new Promise<void>((r) => (release = r)), 'saved')
    const second = vi.fn(async () => {})
    await s.write(second, 'again')
    expect(second).not.toHaveBeenCalled()
    expect(s.busy.value).toBe(true)
    release()
    await first
    expect(s.busy.value).toBe(false)
    expect(s.notice.value).toBe('saved')
  })

  it('clears the last messages, sets the notice and then runs after', async () => {
    const s = useSectionWrite()
    s.error.value = 'old error'
    s.notice.value = 'old notice'
    const seen: string[] = []
    await s.write(async () => seen.push(`run:${s.error.value}|${s.notice.value}`), 'saved', async () => seen.push(`after:${s.notice.value}`))
    expect(seen).toEqual(['run:|', 'after:saved'])
    expect(s.error.value).toBe('')
  })

  it.each([
    ['the write', () => Promise.reject(new Error('refused')), undefined, 'refused', ''],
    ['the reload after it', async () => {}, () => Promise.reject(new Error('reload failed')), 'reload failed', 'saved'],
    ['a non-Error', () => Promise.reject('x'), undefined, '请求失败，请重试', ''],
  ])('keeps the error when %s fails and frees the section', async (_what, run, after, error, notice) => {
    const s = useSectionWrite()
    await s.write(run, 'saved', after)
    expect(s.error.value).toBe(error)
    expect(s.notice.value).toBe(notice)
    expect(s.busy.value).toBe(false)
  })
})
