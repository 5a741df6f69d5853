import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createRealmStorage } from './realmStorage'
import { resolvePersistKey } from './persistence'

describe('realm storage', () => {
  beforeEach(() => localStorage.clear())

  it('prefixes keys and sees only its own realm', () => {
    const business = createRealmStorage(() => localStorage, 'corvane.BUSINESS:')
    const admin = createRealmStorage(() => localStorage, 'corvane.ADMIN:')
    business.setItem('sys-theme', 'dark')
    admin.setItem('sys-theme', 'light')
    localStorage.setItem('foreign', '1')
    expect(localStorage.getItem('corvane.BUSINESS:sys-theme')).toBe('dark')
    expect(business.getItem('sys-theme')).toBe('dark')
    expect(business.length).toBe(1)
    expect(business.key(0)).toBe('sys-theme')
    expect(business.key(1)).toBeNull()
    business.clear()
    expect(business.length).toBe(0)
    expect(admin.getItem('sys-theme')).toBe('light')
    expect(localStorage.getItem('foreign')).toBe('1')
  })

  it('re-reads the key set on every call', () => {
    const store = createRealmStorage(() => localStorage, 'corvane.BUSINESS:')
    expect(store.length).toBe(0)
    localStorage.setItem('corvane.BUSINESS:late', 'x')
    expect(store.length).toBe(1)
  })
})

describe('persisted store key migration', () => {
  beforeEach(() => localStorage.clear())
  const store = () => createRealmStorage(() => localStorage, 'corvane.BUSINESS:')

  it('copies an older version of the same store to the current key', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    store().setItem('sys-v0.2.100-user', '{"accessToken":"t"}')
    expect(resolvePersistKey('user', store(), '0.2.118')).toBe('sys-v0.2.118-user')
    expect(store().getItem('sys-v0.2.118-user')).toBe('{"accessToken":"t"}')
    expect(log).toHaveBeenCalledWith('[Storage] 已迁移数据: sys-v0.2.100-user → sys-v0.2.118-user')
    log.mockRestore()
  })

  it('does not take a key whose name part continues after the store name', () => {
    store().setItem('sys-v0.2.100-user-extra', '{"x":1}')
    store().setItem('sys-v0.2.100-setting', '{"y":1}')
    resolvePersistKey('user', store(), '0.2.118')
    expect(store().getItem('sys-v0.2.118-user')).toBeNull()
  })

  it('keeps existing current data and ignores empty old keys', () => {
    store().setItem('sys-v0.2.118-user', '{"now":1}')
    store().setItem('sys-v0.2.100-user', '{"old":1}')
    resolvePersistKey('user', store(), '0.2.118')
    expect(store().getItem('sys-v0.2.118-user')).toBe('{"now":1}')
  })
})
