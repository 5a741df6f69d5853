import { describe, expect, it } from 'vitest'
import { logActionLabel, toolsCall } from './toolsCall'

describe('tools panel host calls', () => {
  it.each([
    ['a network failure', () => Promise.reject(new TypeError('Failed to fetch')), '本机请求失败'],
    ['an answer that is not JSON', async () => new Response('oops', { status: 502 }), '本机请求失败'],
    ['a host refusal', async () => new Response(JSON.stringify({ code: 409, message: '页面已过期' }), { status: 409 }), '页面已过期'],
  ])('reports %s with a message the user can read', async (_name, fetchFn, message) => {
    await expect(toolsCall(fetchFn as never, 'info')).rejects.toThrow(message)
  })

  it('lets an abort through as an abort', async () => {
    const abort = Object.assign(new Error('aborted'), { name: 'AbortError' })
    await expect(toolsCall((() => Promise.reject(abort)) as never, 'info')).rejects.toBe(abort)
  })
})

describe('local log actions', () => {
  it.each([
    ['file.save', '保存文件'],
    ['server.change', '更换服务器'],
    ['print.page', 'print.page'],
    [null, '—'],
  ])('%j reads %s', (action, label) => {
    expect(logActionLabel(action)).toBe(label)
  })
})
