import { defineStore } from 'pinia'
import { realmLocalStorage, realmSessionStorage } from '@/shell/realmStorage'
import { toast } from '@/shell/notify'
import {
  capturePreviewSession,
  invalidateCapturedPreviewSession,
  previewBeforeMutation,
} from '@/preview/registry'
import { useWorktabStore } from '@/stores/worktab'
import { useMenuStore } from '@/stores/menu'
import { assertTokenRealm } from './realm'
import { navigate, resetRoutingState } from './hooks'
import type { UserProfile } from './profile'
import { logoutCall } from './sessionApi'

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
      realmLocalStorage.removeItem('userInfo')
      realmSessionStorage.clear()
      useWorktabStore().clearAll()
      useMenuStore().setHomePath('')
      resetRoutingState()
    },
    /** Ends the session; it ends locally even when the server cannot be told. */
    async logOut() {
      const version = this.sessionVersion
      try {
        await invalidateCapturedPreviewSession(capturePreviewSession())
      } catch {
        /* previews fail closed on their own */
      }
      try {
        await logoutCall()
      } catch (error) {
        console.warn('登出API调用失败:', error)
      }
      // the session ends here whether or not the server could be told
      if (version === this.sessionVersion) {
        toast.success('已退出登录')
        this.clearLocalSession()
        await navigate('/login').catch(() => {})
      }
    },
  },
})

export type UserStore = ReturnType<typeof useUserStore>
