import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const calls = vi.hoisted(() => ({ switchAnswer: null as null | (() => Promise<unknown>), invalidated: 0, sent: [] as string[] }))
const logOut = vi.hoisted(() => vi.fn(async () => {}))
vi.mock('./logout', () => ({ logOut }))
vi.mock('./sessionApi', () => ({
  organisationListCall: vi.fn(),
  organisationSwitchCall: (userCode: string, orgCode: string) => {
    calls.sent.push(userCode + '/' + orgCode)
    return calls.switchAnswer!()
  },
}))
vi.mock('@/preview/registry', () => ({
  capturePreviewSession: () => ({}),
  invalidateCapturedPreviewSession: async () => {
    calls.invalidated += 1
    return true
  },
}))

import { switchOrganisation, type OrgSwitchUi } from './orgSwitchFlow'
import { useUserStore } from './userStore'

function ui() {
  const said: string[] = []
  const timers: Array<{ fn: () => void; ms: number }> = []
  const u: OrgSwitchUi = {
    warn: (m) => void said.push('warn:' + m),
    success: (m) => void said.push('success:' + m),
    error: (m) => void said.push('error:' + m),
    later: (fn, ms) => void timers.push({ fn, ms }),
  }
  return { u, said, timers }
}

const target = { orgCode: 'OPR-ZJ-001', orgName: '浙清', current: false } as never

function signedIn() {
  const store = useUserStore()
  store.setUserInfo({ userId: 1, userCode: 'U1', orgCode: 'OPR-JS-001', platformCode: 'JS01' } as never)
  logOut.mockClear()
  return { store, logOut }
}

beforeEach(() => {
  setActivePinia(createPinia())
  calls.invalidated = 0
  calls.sent.length = 0
})

describe('organisation switch', () => {
  it('invalidates the preview state and logs out 1200 ms after a confirmed switch', async () => {
    const { store, logOut } = signedIn()
    calls.switchAnswer = async () => ({ code: 200, data: { switchSuccess: true } })
    const t = ui()
    await switchOrganisation(store, target, t.u)
    expect(calls.sent).toEqual(['U1/OPR-ZJ-001'])
    expect(calls.invalidated).toBe(1)
    expect(t.said).toEqual(['success:组织切换成功，即将重新登录'])
    expect(t.timers.map((x) => x.ms)).toEqual([1200])
    expect(logOut).not.toHaveBeenCalled()
    t.timers[0].fn()
    expect(logOut).toHaveBeenCalledTimes(1)
  })

  it('does not log out when the identity changed during the 1200 ms', async () => {
    const { store, logOut } = signedIn()
    calls.switchAnswer = async () => ({ code: 200, data: { switchSuccess: true } })
    const t = ui()
    await switchOrganisation(store, target, t.u)
    store.setUserInfo({ userId: 2, userCode: 'U2', orgCode: 'X' } as never)
    t.timers[0].fn()
    expect(logOut).not.toHaveBeenCalled()
  })

  it.each([
    ['a refused switch', async () => ({ code: 200, message: '无权切换到该组织', data: { switchSuccess: false } }), ['error:无权切换到该组织']],
    ['a failed call without message', async () => Promise.reject(new Error('')), ['error:切换组织失败']],
  ])('shows the message of %s and keeps the session', async (_name, answer, said) => {
    const { store, logOut } = signedIn()
    calls.switchAnswer = answer
    const t = ui()
    await switchOrganisation(store, target, t.u)
    expect(t.said).toEqual(said)
    expect(calls.invalidated).toBe(0)
    expect(t.timers).toEqual([])
    expect(logOut).not.toHaveBeenCalled()
  })

  it('drops an answer that arrives after the identity changed, and warns without a user code', async () => {
    const { store } = signedIn()
    calls.switchAnswer = async () => {
      store.setUserInfo({ userId: 3, userCode: 'U3' } as never)
      return { code: 200, data: { switchSuccess: true } }
    }
    const t = ui()
    await switchOrganisation(store, target, t.u)
    expect(t.said).toEqual([])
    expect(calls.invalidated).toBe(0)

    store.setUserInfo({ userId: 4 } as never)
    await switchOrganisation(store, target, t.u)
    expect(t.said).toEqual(['warn:无法获取用户编码，请重新登录'])
  })
})
