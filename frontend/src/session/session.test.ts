import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { createApp, nextTick } from 'vue'
import { businessToken, makeToken } from '@/testing/tokens'
import { useUserStore } from './userStore'
import { ProfileManager } from './profileManager'
import { createLockVerifier, verifyLockPassword } from './lockVerifier'
import { normalizeOrgList } from './orgSwitch'
import { createLoginAttemptGuard } from './loginAttempt'
import { normalizeProfile } from './profile'
import { realmLocalStorage } from '@/shell/realmStorage'

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  setActivePinia(createPinia())
})

describe('userStore', () => {
  it('installs a token pair under a new session version and stores it', () => {
    const store = useUserStore()
    const token = businessToken()
    store.setToken(token, 'r1')
    expect(store.sessionVersion).toBe(1)
    expect(realmLocalStorage.getItem('token')).toBe(token)
    expect(realmLocalStorage.getItem('refreshToken')).toBe('r1')
    store.setToken(businessToken({ n: 2 }), 'r2', true)
    expect(store.sessionVersion).toBe(1)
    expect(store.refreshToken).toBe('r2')
  })

  it('leaves everything untouched for a token of another realm', () => {
    const store = useUserStore()
    store.setToken(businessToken(), 'r1')
    expect(() => store.setToken(makeToken({ clientType: 'ADMIN', roles: ['ROLE_OPERATOR'] }), 'r2')).toThrow(
      '当前登录会话不属于本端，请重新登录',
    )
    expect(store.sessionVersion).toBe(1)
    expect(store.refreshToken).toBe('r1')
    expect(realmLocalStorage.getItem('refreshToken')).toBe('r1')
  })

  it('clears the local session completely', () => {
    const store = useUserStore()
    store.setToken(businessToken(), 'r1')
    store.setLoginStatus(true)
    store.setLockStatus(true)
    realmLocalStorage.setItem('userInfo', '{}')
    sessionStorage.setItem('corvane.BUSINESS:routeRegistered', 'true')
    sessionStorage.setItem('other', 'kept')
    store.clearLocalSession()
    expect(store.sessionVersion).toBe(2)
    expect(store.$state).toMatchObject({ isLogin: false, isLock: false, accessToken: '', refreshToken: '', info: {} })
    expect(realmLocalStorage.getItem('token')).toBeNull()
    expect(realmLocalStorage.getItem('userInfo')).toBeNull()
    expect(sessionStorage.getItem('corvane.BUSINESS:routeRegistered')).toBeNull()
    expect(sessionStorage.getItem('other')).toBe('kept')
  })

  it('persists only the listed fields under the versioned key', async () => {
    const store = useUserStore()
    const { createStorePersistence } = await import('@/shell/persistence')
    const pinia = createPinia()
    pinia.use(createStorePersistence())
    createApp({}).use(pinia)
    setActivePinia(pinia)
    const persisted = useUserStore()
    persisted.setToken(businessToken(), 'r1')
    persisted.setUserInfo({ userCode: 'U1' })
    await nextTick()
    const saved = JSON.parse(localStorage.getItem('corvane.BUSINESS:sys-v0.2.118-user') ?? '{}')
    expect(Object.keys(saved).sort()).toEqual(['accessToken', 'isLock', 'isLogin', 'lockPassword', 'refreshToken'])
    expect(store).not.toBe(persisted)
  })
})

describe('profile manager', () => {
  function fakeStore() {
    return {
      sessionVersion: 1,
      info: {} as Record<string, unknown>,
      setUserInfo(info: Record<string, unknown>) {
        this.info = info
      },
    }
  }

  it('uses a stored profile younger than five minutes and fetches an older one', async () => {
    let now = 1_000_000
    const fetchProfile = vi.fn(async () => normalizeProfile({ id: 5, userName: 'fresh' }))
    const manager = new ProfileManager({ fetchProfile, now: () => now })
    const store = fakeStore()
    await manager.getUserInfo(store)
    expect(fetchProfile).toHaveBeenCalledTimes(1)
    realmLocalStorage.setItem('userInfo', JSON.stringify({ userId: 5, userName: 'stored' }))
    realmLocalStorage.setItem('userInfoTimestamp', String(now - 299_000))
    store.info = {}
    await expect(manager.getUserInfo(store)).resolves.toMatchObject({ userName: 'stored' })
    expect(store.info).toMatchObject({ userName: 'stored' })
    expect(fetchProfile).toHaveBeenCalledTimes(1)
    now += 2_000
    store.info = {}
    await expect(manager.getUserInfo(store)).resolves.toMatchObject({ userName: 'fresh' })
    expect(fetchProfile).toHaveBeenCalledTimes(2)
  })

  it('uses the stored profile of the session after a page load instead of reading it again', async () => {
    const now = 1_000_000
    realmLocalStorage.setItem('userInfo', JSON.stringify({ userId: 5, userName: 'stored' }))
    realmLocalStorage.setItem('userInfoTimestamp', String(now - 60_000))
    const fetchProfile = vi.fn(async () => normalizeProfile({ id: 5, userName: 'fetched' }))
    const manager = new ProfileManager({ fetchProfile, now: () => now })
    const store = { ...fakeStore(), sessionVersion: 0 }
    await expect(manager.getUserInfo(store)).resolves.toMatchObject({ userName: 'stored' })
    expect(fetchProfile).not.toHaveBeenCalled()
    // a new session forgets it
    store.sessionVersion = 1
    store.info = {}
    await expect(manager.getUserInfo(store)).resolves.toMatchObject({ userName: 'fetched' })
  })

  it('returns the in-memory profile for five minutes', async () => {
    let now = 0
    const fetchProfile = vi.fn(async () => normalizeProfile({ id: 5, userName: 'x' }))
    const manager = new ProfileManager({ fetchProfile, now: () => now })
    const store = fakeStore()
    await manager.getUserInfo(store)
    now = 299_999
    await manager.getUserInfo(store)
    expect(fetchProfile).toHaveBeenCalledTimes(1)
    await manager.getUserInfo(store, true)
    expect(fetchProfile).toHaveBeenCalledTimes(2)
  })

  it('drops a result that arrives after the session changed', async () => {
    let release!: () => void
    const manager = new ProfileManager({
      fetchProfile: () => new Promise((r) => (release = () => r(normalizeProfile({ id: 1 })))),
    })
    const store = fakeStore()
    const pending = manager.getUserInfo(store)
    store.sessionVersion = 2
    release()
    await expect(pending).rejects.toMatchObject({ kind: 'cancelled', message: '用户资料请求已失效' })
    expect(store.info).toEqual({})
  })
})

describe('lock screen verifier', () => {
  it('verifies the right password only and never contains it', async () => {
    const verifier = await createLockVerifier('s3cret-锁', 1000)
    expect(verifier).not.toContain('s3cret')
    expect(verifier.split('$')).toHaveLength(4)
    await expect(verifyLockPassword('s3cret-锁', verifier)).resolves.toBe(true)
    await expect(verifyLockPassword('s3cret', verifier)).resolves.toBe(false)
    await expect(verifyLockPassword('s3cret-锁', 'plain')).resolves.toBe(false)
    const again = await createLockVerifier('s3cret-锁', 1000)
    expect(again).not.toBe(verifier)
  })
})

describe('organisation list', () => {
  it('keeps active, distinct organisations and marks the current one', () => {
    const list = normalizeOrgList({
      currentOrgCode: 'B',
      accessibleOrgs: [
        { orgCode: 'A', orgName: '甲', isCurrent: true },
        { orgCode: 'B', organizationName: '乙' },
        { orgCode: 'B', orgName: '重复' },
        { orgCode: 'C', status: 'INACTIVE' },
        { orgCode: 'D', isActive: false },
        { orgName: '无编码' },
        { orgCode: 'E' },
      ],
    })
    expect(list).toEqual([
      { orgCode: 'A', orgName: '甲', platformCode: undefined, isCurrent: false },
      { orgCode: 'B', orgName: '乙', platformCode: undefined, isCurrent: true },
      { orgCode: 'E', orgName: '单位名称暂不可用', platformCode: undefined, isCurrent: false },
    ])
    expect(normalizeOrgList({ accessibleOrganizations: [{ orgCode: 'X', isCurrent: true }] })[0].isCurrent).toBe(true)
    expect(() => normalizeOrgList({ orgs: [] })).toThrow('组织列表响应无效')
  })
})

describe('login attempt guard', () => {
  it('allows one attempt at a time and drops it when the context or session moves', () => {
    let context = '["/login","https://ops.example.com"]'
    let version = 0
    let paused = false
    const guard = createLoginAttemptGuard({
      context: () => {
        if (paused) throw new Error('桌面连接已暂停，请重新登录')
        return context
      },
      sessionVersion: () => version,
    })
    expect(guard.begin()).toBeUndefined()
    guard.setMounted(true)
    const attempt = guard.begin()!
    expect(guard.begin()).toBeUndefined()
    expect(attempt.isCurrent()).toBe(true)
    version = 1
    expect(attempt.isCurrent()).toBe(false)
    attempt.adoptVersion(1)
    expect(attempt.isCurrent()).toBe(true)
    context = '["/login?x=1","https://ops.example.com"]'
    expect(attempt.isCurrent()).toBe(false)
    attempt.finish()
    paused = true
    expect(guard.begin()).toBeUndefined()
    paused = false
    const next = guard.begin()!
    guard.contextChanged()
    expect(next.isCurrent()).toBe(false)
  })
})
