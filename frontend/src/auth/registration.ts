// Rules of the registration page: its identity, the invitation in its address,
// the banners, the form checks, the request bodies and the result messages.

export const PHONE_PATTERN = /^1[3-9]\d{9}$/
export const EMAIL_PATTERN = /^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$/

export const PENDING_INVITE_KEY = 'pending_invite_code'

export const IDENTITY_CHANGED_TEXT =
  '注册链接已变化，请重新载入后再填写。此前已提交的请求仍可能完成，请先登录核对，避免重复注册。'
export const INVALID_LINK_TEXT = '邀请链接无效，请使用包含一个有效邀请码的完整注册链接重新打开此页。'
export const SUBMITTING_TEXT = '正在校验或提交，请勿重复操作。离开页面后，已发出的注册请求仍可能完成。'

export interface RouteLike {
  path: string
  fullPath: string
  query: Record<string, unknown>
}

/** The page's identity: its path, full address and invitation query. */
export function pageIdentity(route: RouteLike): string {
  return JSON.stringify([route.path, route.fullPath, route.query.inviteCode ?? null])
}

export type InviteState = { kind: 'none' } | { kind: 'invalidLink' } | { kind: 'code'; code: string }

/** The invitation the address carries: none, a broken link, or a code to validate. */
export function inviteState(query: Record<string, unknown>): InviteState {
  if (!('inviteCode' in query) || query.inviteCode === undefined) return { kind: 'none' }
  const raw = query.inviteCode
  if (typeof raw !== 'string' || raw.trim() === '') return { kind: 'invalidLink' }
  return { kind: 'code', code: raw.trim() }
}

export interface Invitation {
  valid?: unknown
  reason?: unknown
  inviteType?: unknown
  inviterName?: unknown
  targetOrgName?: unknown
  targetOrgCode?: unknown
}

const text = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : '')

export interface Banner {
  type: 'warning' | 'success' | 'info'
  text: string
}

/** The banner for a validated invitation. */
export function invitationBanner(inv: Invitation): Banner {
  if (inv.valid !== true) return { type: 'warning', text: '邀请码不可用：' + (text(inv.reason) || '未知原因') }
  const inviter = text(inv.inviterName) || '邀请人'
  if (inv.inviteType === 'ENTERPRISE') {
    return {
      type: 'success',
      text: '您受邀入驻（邀请人：' + inviter + '），切换到「注册并创建组织」可一步完成，或注册后登录再创建企业',
    }
  }
  const org = text(inv.targetOrgName) || text(inv.targetOrgCode)
  return { type: 'success', text: '您已受邀加入「' + org + '」（邀请人：' + inviter + '），注册后自动加入' }
}

/** The warning shown when the invitation is not usable. */
export function invalidInvitationMessage(inv: Invitation): string {
  return text(inv.reason) || '邀请码无效'
}

// ---- forms -----------------------------------------------------------------------------

export interface PersonalForm {
  username: string
  realName: string
  password: string
  confirmPassword: string
  phone: string
  email: string
}

export interface OrgForm {
  username: string
  realName: string
  password: string
  confirmPassword: string
  phone: string
  orgName: string
  creditCode: string
  orgType: 'OPERATOR' | 'ENTERPRISE'
}

export const ORG_TYPES = [
  { value: 'OPERATOR', label: '运维公司' },
  { value: 'ENTERPRISE', label: '排污企业' },
] as const

/** The first message a field's value breaks, or '' when it passes. */
export function fieldError(field: string, value: string, form: { password?: string }): string {
  const v = value ?? ''
  switch (field) {
    case 'username':
      if (v.trim() === '') return '请输入用户名'
      return v.trim().length < 3 || v.trim().length > 20 ? '3-20个字符' : ''
    case 'realName':
      return v.trim() === '' ? '请填写您本人的真实姓名' : ''
    case 'password':
      if (v === '') return '请输入密码'
      return v.length < 6 ? '至少6位' : ''
    case 'confirmPassword':
      if (v === '') return '请再次输入密码'
      return v !== form.password ? '两次密码不一致' : ''
    case 'phone':
      if (v.trim() === '') return '请输入手机号'
      return PHONE_PATTERN.test(v.trim()) ? '' : '手机号格式不正确'
    case 'email':
      return v.trim() === '' || EMAIL_PATTERN.test(v.trim()) ? '' : '邮箱格式不正确'
    case 'orgName':
      return v.trim() === '' ? '请输入组织名称' : ''
    case 'creditCode':
      return v.trim() === '' ? '请输入统一信用代码' : ''
    case 'orgType':
      return v === '' ? '请选择组织类型' : ''
    default:
      return ''
  }
}

export function personalBody(form: PersonalForm, invitationCode?: string): Record<string, unknown> {
  const body: Record<string, unknown> = {
    username: form.username.trim(),
    password: form.password,
    confirmPassword: form.confirmPassword,
    realName: form.realName.trim(),
    phone: form.phone.trim(),
  }
  if (form.email.trim() !== '') body.email = form.email.trim()
  if (invitationCode) body.invitationCode = invitationCode
  return body
}

export function orgBody(form: OrgForm, inviteCode?: string): Record<string, unknown> {
  const body: Record<string, unknown> = {
    username: form.username.trim(),
    password: form.password,
    confirmPassword: form.confirmPassword,
    realName: form.realName.trim(),
    phone: form.phone.trim(),
    orgName: form.orgName.trim(),
    creditCode: form.creditCode.trim(),
    orgType: form.orgType,
  }
  if (inviteCode) body.inviteCode = inviteCode
  return body
}

export type RegistrationKind = 'user' | 'org'

export interface RegistrationResult {
  ok: boolean
  message: string
  /** What to do with the pending invitation code on success. */
  pendingInvite?: 'store' | 'remove'
}

/** Reads the answer of a registration call. */
export function registrationResult(
  kind: RegistrationKind,
  answer: unknown,
  invite: { code?: string; inviteType?: unknown },
): RegistrationResult {
  const a = (answer && typeof answer === 'object' ? answer : {}) as { code?: unknown; message?: unknown }
  if (Number(a.code) !== 200) return { ok: false, message: text(a.message) || '注册失败，请检查输入' }
  if (kind === 'org') {
    return { ok: true, message: '注册成功，您已成为该组织管理员', pendingInvite: invite.code ? 'remove' : undefined }
  }
  if (!invite.code) return { ok: true, message: '注册成功，请登录后选择加入组织或创建组织' }
  if (invite.inviteType === 'ENTERPRISE') {
    return { ok: true, message: '注册成功，请登录后创建企业完成受邀入驻', pendingInvite: 'store' }
  }
  return { ok: true, message: '注册成功并已加入组织，请登录' }
}
