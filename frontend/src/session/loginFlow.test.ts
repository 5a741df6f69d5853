import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { businessToken } from '@/testing/tokens'
import { normalizeProfile } from './profile'
import { realmLocalStorage } from '@/shell/realmStorage'

const server = vi.hoisted(() => ({
  login: null as null | (() => Promise<unknown>),
  profile: null as null | (() => Promise<unknown>),
  profileReads: 0,
}))
vi.mock('./sessionApi', () => ({
  loginCall: () => server.login!(),
  profileCall: () => {
    server.profileReads += 1
    return server.profile!()
  },
}))
vi.mock('element-plus', () => ({ ElNotification: vi.fn(), ElMessageBox: { alert: vi.fn(async () => undefined) } }))

import { loginFailureHint, performLogin, welcomeText } from './loginFlow'
import { useUserStore } from './userStore'
import { profileManager } from './profileManagerInstance'
import { setRoutingReset } from './hooks'
import type { LoginAttempt } from './loginAttempt'

function attemptOf(store: ReturnType<typeof useUserStore>, extra: { stale?: () => boolean } = {}) {
  let version = store.sessionVersion
  const attempt: LoginAttempt = {
    get version() {
      return version
    },
    isCurrent: () => !extra.stale?.() && store.sessionVersion === version,
    adoptVersion: (v) => void (version = v),
    finish: () => {},
  }
  return attempt
}

const loginAnswer = (name: string) => ({
  token: businessToken({ userCode: 'U1' }),
  refreshToken: 'r1',
  expiresIn: 1800,
  profile: normalizeProfile({ id: 1, userCode: 'U1', userName: name }),
})

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  setActivePinia(createPinia())
  server.profileReads = 0
  setRoutingReset(() => profileManager.clearCache())
})

describe('performLogin', () => {
  it('advances the session version by exactly one, reads the profile once and goes to a safe return path', async () => {
    const store = useUserStore()
    server.login = async () => loginAnswer('from-login')
    server.profile = async () => normalizeProfile({ id: 1, userCode: 'U1', userName: 'from-profile' })
    const went: string[] = []
    await performLogin('u', 'p', attemptOf(store), store, (t) => went.push(t), '/station?x=1')
    expect(store.sessionVersion).toBe(1)
    expect(store.isLogin).toBe(true)
    expect(store.info).toMatchObject({ userName: 'from-profile' })
    expect(JSON.parse(realmLocalStorage.getItem('userInfo')!)).toMatchObject({ userName: 'from-profile' })
    expect(went).toEqual(['/station?x=1'])
    // the guards after the login take the profile without a second read
    await expect(profileManager.getUserInfo(store)).resolves.toMatchObject({ userName: 'from-profile' })
    expect(server.profileReads).toBe(1)
  })

  it('falls back to the login profile when the profile read fails, and never follows an unsafe return path', async () => {
    const store = useUserStore()
    server.login = async () => loginAnswer('from-login')
    server.profile = async () => Promise.reject(Object.assign(new Error('down'), { kind: 'network' }))
    const went: string[] = []
    await performLogin('u', 'p', attemptOf(store), store, (t) => went.push(t), '//evil.example')
    expect(store.info).toMatchObject({ userName: 'from-login' })
    expect(went).toEqual(['/'])
  })

  it('stops when another change moved the session version during the token install', async () => {
    const store = useUserStore()
    server.login = async () => loginAnswer('x')
    server.profile = async () => normalizeProfile({ id: 1 })
    const attempt = attemptOf(store)
    const setToken = store.setToken.bind(store)
    store.setToken = ((...args: Parameters<typeof setToken>) => {
      setToken(...args)
      store.sessionVersion += 1 // someone else replaced the session meanwhile
    }) as typeof store.setToken
    const went: string[] = []
    await performLogin('u', 'p', attempt, store, (t) => went.push(t), undefined)
    expect(server.profileReads).toBe(0)
    expect(store.isLogin).toBe(false)
    expect(went).toEqual([])
  })

  it('drops a login answer that arrives for a stale attempt', async () => {
    const store = useUserStore()
    let stale = false
    server.login = async () => {
      stale = true // the route or the desktop server changed while the call ran
      return loginAnswer('x')
    }
    const went: string[] = []
    await performLogin('u', 'p', attemptOf(store, { stale: () => stale }), store, (t) => went.push(t), undefined)
    expect(store.sessionVersion).toBe(0)
    expect(store.accessToken).toBe('')
    expect(went).toEqual([])
  })
})

describe('login texts', () => {
  it.each([
    [{ realName: '孙立明', userName: 'ent.admin' }, '欢迎回来，孙立明!'],
    [{ realName: ' ', userName: 'ent.admin' }, '欢迎回来，ent.admin!'],
    [{ realName: '', userName: '' }, '欢迎回来，Corvane运维 · 企业业务端!'],
  ])('greets %j', (profile, text) => {
    expect(welcomeText(profile)).toBe(text)
  })

  it.each([
    ['账号或密码不正确，请检查后重试', true, ''],
    ['密码错误', true, '请检查您的账号信息后重试'],
    ['账号已锁定，请 30 分钟后重试', false, ''],
    ['服务器繁忙', false, '请根据提示处理后重试'],
  ])('hint under %s', (message, auth, hint) => {
    expect(loginFailureHint(message, auth)).toBe(hint)
  })
})
