import { defineStore } from 'pinia'
import { realmLocalStorage, realmSessionStorage } from '@/shell/realmStorage'
import { previewBeforeMutation } from '@/preview/registry'
import { useWorktabStore } from '@/navigation/worktabStore'
import { useMenuStore } from '@/navigation/menuStore'
import { assertTokenRealm } from './realm'
import { resetRoutingState } from './hooks'
import type { UserProfile } from './profile'
import { removeStoredProfile } from './storedProfile'

export const useUserStore = defineStore('userStore', {
  state: () => ({
    isLogin: false,
    isLock: false,
    lockPassword: '',
    info: {} as Partial<UserProfile>,
    searchHistory: [] as unknown[],
    accessToken: '',
    refreshToken: '',
    sessionVersion: 0,
  }),
  persist: {
    key: 'user',
    pick: ['isLogin', 'isLock', 'lockPassword', 'accessToken', 'refreshToken'],
  },
  actions: {
    getToken(): string {
      return this.accessToken || realmLocalStorage.getItem('token') || ''
    },
    getRefreshToken(): string {
      return this.refreshToken || realmLocalStorage.getItem('refreshToken') || ''
    },
    /** Installs a token pair; a new session version unless keepVersion (token refresh). */
    setToken(token: string, refreshToken?: string, keepVersion = false) {
      if (token) assertTokenRealm(token)
      previewBeforeMutation()
      if (!(keepVersion && token)) this.sessionVersion += 1
      this.accessToken = token
      if (token) {
        if (refreshToken) this.refreshToken = refreshToken
      } else {
        this.refreshToken = ''
        realmLocalStorage.removeItem('refreshToken')
      }
      realmLocalStorage.setItem('token', token)
      if (token && refreshToken) realmLocalStorage.setItem('refreshToken', refreshToken)
    },
    setUserInfo(info: Partial<UserProfile>) {
      this.info = info
    },
    setLoginStatus(isLogin: boolean) {
      this.isLogin = isLogin
    },
    setSearchHistory(list: unknown[]) {
      this.searchHistory = list
    },
    setLockStatus(isLock: boolean) {
      this.isLock = isLock
    },
    setLockPassword(verifier: string) {
      this.lockPassword = verifier
    },
    clearLocalSession() {
      previewBeforeMutation()
      this.sessionVersion += 1
      this.info = {}
      this.isLogin = false
      this.isLock = false
      this.lockPassword = ''
      this.accessToken = ''
      this.refreshToken = ''
      realmLocalStorage.removeItem('token')
      realmLocalStorage.removeItem('refreshToken')
      removeStoredProfile()
      realmSessionStorage.clear()
      useWorktabStore().clearAll()
      useMenuStore().setHomePath('')
      resetRoutingState()
    },
  },
})

export type UserStore = ReturnType<typeof useUserStore>
