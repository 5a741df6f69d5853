// What the HTTP client needs of the session: the version and token it sends under, the
// refresh token, and what to do when the session is refreshed or has ended.
import { realmLocalStorage } from '@/shell/realmStorage'
import type { SessionBridge } from '@/http/HttpClient'
import { useUserStore } from './userStore'
import { checkTokenRealm } from './realm'
import { normalizeProfile } from './profile'
import { hasNavigator, navigate } from './hooks'
import { isSessionEnding } from './ending'
import { removeStoredProfile, writeStoredProfile } from './storedProfile'

export const sessionBridge: SessionBridge = {
  sessionVersion: () => useUserStore().sessionVersion,
  sessionEnding: () => isSessionEnding(useUserStore().sessionVersion),
  accessToken: () => useUserStore().getToken(),
  storeRefreshToken: () => useUserStore().refreshToken,
  storedRefreshToken: () => realmLocalStorage.getItem('refreshToken') || '',
  realmCheck: (token) => checkTokenRealm(token),
  adoptRefreshedSession(data) {
    const store = useUserStore()
    const profile = normalizeProfile(data)
    store.setToken(String(data.accessToken), String(data.refreshToken), true)
    store.setUserInfo(profile)
    writeStoredProfile(profile, Date.now())
  },
  clearLocalSession: () => useUserStore().clearLocalSession(),
  removeStoredSession() {
    realmLocalStorage.removeItem('token')
    realmLocalStorage.removeItem('refreshToken')
    removeStoredProfile()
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

/** The stored token for requests sent through axios' shared default instance. */
export const storedAccessToken = () => realmLocalStorage.getItem('token') || ''
