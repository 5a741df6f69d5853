import { h } from 'vue'
import { SYSTEM_NAME } from '@/shell/identity'
import { toast } from '@/shell/notify'
import { isCancelled, normalizeFailure } from '@/http/normalize'
import { safeReturnPath } from '@/navigation/safeReturnPath'
import type { LoginAttempt } from './loginAttempt'
import { loginCall, profileCall } from './sessionApi'
import { profileManager } from './profileManagerInstance'
import { resetRoutingState } from './hooks'
import type { UserStore } from './userStore'
import type { UserProfile } from './profile'

const loginNotices = () => import('./loginNotices')

/** Carries a login from the server call to the first page; stops silently once the attempt is stale. */
export async function performLogin(
  username: string,
  password: string,
  attempt: LoginAttempt,
  store: UserStore,
  go: (target: string) => unknown,
  redirect: unknown,
): Promise<void> {
  const result = await loginCall(username, password)
  if (!attempt.isCurrent()) return
  const before = store.sessionVersion
  store.setToken(result.token, result.refreshToken)
  if (store.sessionVersion !== before + 1) return
  attempt.adoptVersion(store.sessionVersion)

  let profile: UserProfile = result.profile
  try {
    profile = await profileCall()
  } catch (error) {
    if (isCancelled(error) || !attempt.isCurrent()) return
    console.warn('[Login] 获取用户资料失败，使用登录返回的资料:', error)
  }
  if (!attempt.isCurrent()) return
  store.setUserInfo(profile)
  store.setLoginStatus(true)
  // The routing reset clears the profile cache; the profile is stored after it (under "userInfo")
  // and held for the new session, so the guards use it instead of reading it a second time.
  resetRoutingState()
  profileManager.remember(store, profile)
  void loginNotices().then(
    ({ ElNotification }) => ElNotification({ title: '登录成功', message: welcomeText(profile), type: 'success', duration: 2500 }),
    (loadError) => console.warn('[Login] 登录提示加载失败:', loadError),
  )
  const target = safeReturnPath(Array.isArray(redirect) ? redirect[0] : redirect)
  await go(target ?? '/')
}

/** The greeting after login names the user; the application only when the profile has no name. */
export function welcomeText(profile: { realName?: string; userName?: string }): string {
  const name = (profile.realName || '').trim() || (profile.userName || '').trim()
  return '欢迎回来，' + (name || SYSTEM_NAME) + '!'
}

/** The hint under a login failure, left out when the message already asks the user to check and retry. */
export function loginFailureHint(message: string, auth: boolean): string {
  if (/请检查|请.*重试/.test(message)) return ''
  return auth ? '请检查您的账号信息后重试' : '请根据提示处理后重试'
}

export async function showLoginFailure(error: unknown): Promise<void> {
  const normalized = normalizeFailure(error)
  if (normalized.kind === 'cancelled' || normalized.shown) return
  normalized.shown = true
  const hint = loginFailureHint(normalized.message, normalized.kind === 'auth' || normalized.errorCode === 'LOGIN_FAILED')
  let notices: Awaited<ReturnType<typeof loginNotices>>
  try {
    notices = await loginNotices()
  } catch (loadError) {
    console.warn('[Login] 登录提示加载失败:', loadError)
    toast.error(normalized.message)
    return
  }
  const lines = [h('p', normalized.message)]
  if (hint) lines.push(h('p', { class: 'login-failure-hint' }, hint))
  await notices.ElMessageBox.alert(h('div', lines), '登录失败', {
    type: 'warning',
    confirmButtonText: '我知道了',
  }).catch(() => {})
}
