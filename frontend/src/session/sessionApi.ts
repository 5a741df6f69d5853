import { http } from '@/http'
import { normalizeFailure, sessionExpiredError } from '@/http/normalize'
import type { Envelope } from '@/http/envelope'
import { CLIENT_REALM, loginClientFields } from '@/shell/identity'
import { checkTokenRealm } from './realm'
import { normalizeProfile, type UserProfile } from './profile'
import { useUserStore } from './userStore'


function failWith(body: Envelope, fallback: string): never {
  const message = typeof body?.message === 'string' && body.message.trim() ? body.message.trim() : fallback
  const code = typeof body?.code === 'number' ? body.code : undefined
  throw normalizeFailure({ message, code })
}

function isOk(body: Envelope): boolean {
  return body !== null && typeof body === 'object' && Number(body.code) === 200
}

export interface LoginResult {
  token: string
  refreshToken: string
  expiresIn: unknown
  profile: UserProfile
}

export async function loginCall(username: string, password: string): Promise<LoginResult> {
  const body = await http.post<Envelope>({
    url: 'auth-service/login',
    data: { username, password, clientType: CLIENT_REALM, ...loginClientFields() },
    showErrorMessage: false,
    retry: false,
  })
  if (!isOk(body)) failWith(body, '登录失败')
  const data = (body.data ?? {}) as Record<string, unknown>
  if (typeof data.accessToken !== 'string' || data.accessToken === '') {
    throw normalizeFailure({ message: '登录失败：认证服务未返回访问令牌' })
  }
  const profile = normalizeProfile(data)
  const problem = checkTokenRealm(data.accessToken, profile)
  if (problem) throw normalizeFailure({ message: problem, code: 403, errorCode: 'CLIENT_REALM_MISMATCH' })
  return {
    token: data.accessToken,
    refreshToken: typeof data.refreshToken === 'string' ? data.refreshToken : '',
    expiresIn: data.expiresIn,
    profile,
  }
}

export async function profileCall(): Promise<UserProfile> {
  const token = useUserStore().getToken()
  if (!token) throw sessionExpiredError()
  const body = await http.get<Envelope>({
    url: 'auth-service/saas-user-info',
    headers: { Authorization: 'Bearer ' + token, 'X-App-Client': CLIENT_REALM },
    showErrorMessage: false,
    retry: false,
  })
  if (!isOk(body)) failWith(body, '获取用户信息失败')
  return normalizeProfile(body.data)
}

export async function logoutCall(): Promise<void> {
  await http.post({ url: 'auth-service/saas-logout', showErrorMessage: false })
}

export async function organisationListCall(): Promise<unknown> {
  const body = await http.get<Envelope>({ url: 'auth-service/org-switch/current-user-orgs', showErrorMessage: false })
  return body?.data
}

export async function organisationSwitchCall(userCode: string, orgCode: string): Promise<Envelope> {
  return http.post<Envelope>({
    url:
      'auth-service/org-switch/switch/user-code/' +
      encodeURIComponent(userCode) +
      '/org/' +
      encodeURIComponent(orgCode),
    showErrorMessage: false,
  })
}
