import { describe, expect, it, vi } from 'vitest'
import { MenuLoader } from './menuLoader'
import type { Envelope } from '@/http/envelope'

const MENU = [{ id: 1, path: '/dashboard/console', name: 'Console', component: 'views/dashboard/console/index', clientType: 'BUSINESS', meta: { title: '控制台' } }]

class Cancelled extends Error {
  kind = 'cancelled'
}

function setup(answers: Array<Envelope | Error | (() => Promise<Envelope>)>) {
  let version = 1
  let clock = 1000
  const fetchMenus = vi.fn(async () => {
    const next = answers.shift()
    if (next instanceof Error) throw next
    if (typeof next === 'function') return next()
    return next as Envelope
  })
  const loader = new MenuLoader({
    fetchMenus,
    sessionVersion: () => version,
    profile: () => ({ orgCode: 'O1', roles: ['ROLE_OPERATOR'] }),
    isAuthFailure: (e) => e instanceof Error && e.message === 'auth',
    cancelled: (message) => new Cancelled(message),
    now: () => clock,
    delay: async () => {},
    log: () => {},
  })
  return {
    loader,
    fetchMenus,
    bump: () => (version += 1),
    advance: (ms: number) => (clock += ms),
  }
}

describe('menu loader', () => {
  it('shapes the answer and serves it from cache for five minutes', async () => {
    const t = setup([{ code: 200, data: MENU }, { code: 200, data: MENU }])
    const first = await t.loader.loadMenus()
    expect(first[0].path).toBe('/workbench')
    t.advance(299999)
    expect(await t.loader.loadMenus()).toBe(first)
    expect(t.fetchMenus).toHaveBeenCalledTimes(1)
    t.advance(1)
    await t.loader.loadMenus()
    expect(t.fetchMenus).toHaveBeenCalledTimes(2)
  })

  it('reloads when forced or when the session version changed', async () => {
    const t = setup([{ code: 200, data: MENU }, { code: 200, data: MENU }, { code: 200, data: MENU }])
    await t.loader.loadMenus()
    await t.loader.loadMenus(true)
    t.bump()
    await t.loader.loadMenus()
    expect(t.fetchMenus).toHaveBeenCalledTimes(3)
  })

  it.each([
    [{ code: 500, message: '服务异常' }, '服务异常'],
    [{ code: 500 }, '获取菜单失败'],
    [{ code: 200, data: [] }, '菜单数据为空'],
    [{ code: 200, data: [{ path: '/x', name: 'X', component: 'views/x' }] }, '菜单数据为空'],
  ])('fails on %o with %s', async (answer, message) => {
    const t = setup([answer])
    await expect(t.loader.loadMenus()).rejects.toThrow(message)
  })

  it('drops a result that arrives after the session changed', async () => {
    let release: (v: Envelope) => void = () => {}
    const t = setup([() => new Promise<Envelope>((r) => (release = r))])
    const pending = t.loader.loadMenus()
    t.bump()
    release({ code: 200, data: MENU })
    await expect(pending).rejects.toMatchObject({ kind: 'cancelled', message: '菜单请求已失效' })
  })

  it('drops the older of two overlapping requests, and a request made stale by clearCache', async () => {
    let releaseFirst: (v: Envelope) => void = () => {}
    const t = setup([() => new Promise<Envelope>((r) => (releaseFirst = r)), { code: 200, data: MENU }])
    const first = t.loader.loadMenus()
    const second = t.loader.loadMenus(true)
    await expect(second).resolves.toHaveLength(1)
    releaseFirst({ code: 200, data: MENU })
    await expect(first).rejects.toBeInstanceOf(Cancelled)

    let release: (v: Envelope) => void = () => {}
    const u = setup([() => new Promise<Envelope>((r) => (release = r))])
    const pending = u.loader.loadMenus()
    u.loader.clearCache()
    release({ code: 200, data: MENU })
    await expect(pending).rejects.toBeInstanceOf(Cancelled)
  })

  it('forgets the cache on an authentication failure', async () => {
    const t = setup([{ code: 200, data: MENU }, new Error('auth'), { code: 200, data: MENU }])
    await t.loader.loadMenus()
    await expect(t.loader.loadMenus(true)).rejects.toThrow('auth')
    await t.loader.loadMenus()
    expect(t.fetchMenus).toHaveBeenCalledTimes(3)
  })
})
