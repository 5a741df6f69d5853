import axios from 'axios'
import { realmLocalStorage } from '@/shell/realmStorage'
import { toast } from '@/shell/notify'
import { useUserStore } from '@/session/userStore'
import { checkTokenRealm } from '@/session/realm'
import { normalizeProfile } from '@/session/profile'
import { hasNavigator, navigate } from '@/session/hooks'
import { HttpClient, type SessionBridge } from './HttpClient'
import { installDefaultInstanceInterceptor } from './defaultInstance'
import type { HttpRequestOptions } from './types'

export { HttpClient } from './HttpClient'
export { HttpError } from './HttpError'
export { parseJWT, getPlatformCodeFromToken } from '@/session/jwt'
export * from './paging'

const sessionBridge: SessionBridge = {
  sessionVersion: () => useUserStore().sessionVersion,
  accessToken: () => useUserStore().getToken(),
  storeRefreshToken: () => useUserStore().refreshToken,
  storedRefreshToken: () => realmLocalStorage.getItem('refreshToken') || '',
  realmCheck: (token) => checkTokenRealm(token),
  adoptRefreshedSession(data) {
    const store = useUserStore()
    const profile = normalizeProfile(data)
    store.setToken(String(data.accessToken), String(data.refreshToken), true)
    store.setUserInfo(profile)
    realmLocalStorage.setItem('userInfo', JSON.stringify(profile))
    realmLocalStorage.setItem('userInfoTimestamp', String(Date.now()))
  },
  clearLocalSession: () => useUserStore().clearLocalSession(),
  removeStoredSession() {
    realmLocalStorage.removeItem('token')
    realmLocalStorage.removeItem('refreshToken')
    realmLocalStorage.removeItem('userInfo')
  },
  async redirectToExpiredLogin() {
    const fallback = () => {
      if (!useUserStore().getToken()) window.location.href = '/#/login?session=expired'
    }
    if (!hasNavigator()) return fallback()
    try {
      await navigate({ path: '/login', query: { session: 'expired' } }, true)
    } catch {
      fallback()
    }
  },
}

export const httpClient = new HttpClient({ session: sessionBridge, notify: toast })

installDefaultInstanceInterceptor(axios, {
  storedToken: () => realmLocalStorage.getItem('token') || '',
  realmCheck: (token) => checkTokenRealm(token),
})

type Payload = Record<string, unknown> | undefined

function asOptions(target: string | HttpRequestOptions, extra?: Payload, bodyMethod = false): HttpRequestOptions {
  if (typeof target !== 'string') return target
  return bodyMethod ? { url: target, data: extra } : { url: target, params: extra }
}

/** Facade used by pages: options object, or URL plus query (GET/DELETE) or body. */
export const request = {
  get: <T = unknown>(t: string | HttpRequestOptions, p?: Payload) => httpClient.get<T>(asOptions(t, p)),
  post: <T = unknown>(t: string | HttpRequestOptions, d?: Payload) => httpClient.post<T>(asOptions(t, d, true)),
  put: <T = unknown>(t: string | HttpRequestOptions, d?: Payload) => httpClient.put<T>(asOptions(t, d, true)),
  delete: <T = unknown>(t: string | HttpRequestOptions, p?: Payload) => httpClient.delete<T>(asOptions(t, p)),
  del: <T = unknown>(t: string | HttpRequestOptions, p?: Payload) => httpClient.delete<T>(asOptions(t, p)),
  patch: <T = unknown>(t: string | HttpRequestOptions, d?: Payload) => httpClient.patch<T>(asOptions(t, d, true)),
  getBlob: (t: string | HttpRequestOptions) => httpClient.getBlob(t),
}

export const http = {
  ...request,
  download: (t: string | HttpRequestOptions, filename?: string) => httpClient.download(t, filename),
  request: <T = unknown>(options: HttpRequestOptions) => httpClient.request<T>(options),
}

export default http
