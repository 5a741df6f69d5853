import { describe, expect, it } from 'vitest'
import {
  fieldError,
  invalidInvitationMessage,
  invitationBanner,
  inviteState,
  orgBody,
  pageIdentity,
  personalBody,
  registrationResult,
} from './registration'

describe('registration identity and invitation', () => {
  it('changes identity with the path, the full address and the invitation', () => {
    const a = pageIdentity({ path: '/register', fullPath: '/register?inviteCode=A', query: { inviteCode: 'A' } })
    expect(pageIdentity({ path: '/register', fullPath: '/register?inviteCode=A', query: { inviteCode: 'A' } })).toBe(a)
    expect(pageIdentity({ path: '/register', fullPath: '/register?inviteCode=B', query: { inviteCode: 'B' } })).not.toBe(a)
    expect(pageIdentity({ path: '/register', fullPath: '/register?inviteCode=A&x=1', query: { inviteCode: 'A', x: '1' } })).not.toBe(a)
  })

  it.each([
    [{}, { kind: 'none' }],
    [{ inviteCode: '' }, { kind: 'invalidLink' }],
    [{ inviteCode: '   ' }, { kind: 'invalidLink' }],
    [{ inviteCode: ['A', 'B'] }, { kind: 'invalidLink' }],
    [{ inviteCode: null }, { kind: 'invalidLink' }],
    [{ inviteCode: ' INV-1 ' }, { kind: 'code', code: 'INV-1' }],
  ])('query %j gives %j', (query, state) => {
    expect(inviteState(query)).toEqual(state)
  })

  it('writes the banner for each kind of invitation', () => {
    expect(invitationBanner({ valid: false, reason: '已过期' }).text).toBe('邀请码不可用：已过期')
    expect(invitationBanner({ valid: false }).text).toBe('邀请码不可用：未知原因')
    expect(invitationBanner({ valid: true, inviteType: 'ENTERPRISE', inviterName: '周建华' }).text).toBe(
      '您受邀入驻（邀请人：周建华），切换到「注册并创建组织」可一步完成，或注册后登录再创建企业',
    )
    expect(invitationBanner({ valid: true, inviteType: 'JOIN', targetOrgCode: 'OPR-1' }).text).toBe(
      '您已受邀加入「OPR-1」（邀请人：邀请人），注册后自动加入',
    )
    expect(invalidInvitationMessage({ valid: false })).toBe('邀请码无效')
  })
})

describe('registration forms', () => {
  it.each([
    ['username', '', '请输入用户名'],
    ['username', 'ab', '3-20个字符'],
    ['username', 'a'.repeat(21), '3-20个字符'],
    ['username', 'abc', ''],
    ['realName', ' ', '请填写您本人的真实姓名'],
    ['password', '12345', '至少6位'],
    ['confirmPassword', '1234567', '两次密码不一致'],
    ['confirmPassword', '123456', ''],
    ['phone', '12345678901', '手机号格式不正确'],
    ['phone', '13912345678', ''],
    ['email', '', ''],
    ['email', 'a@b', '邮箱格式不正确'],
    ['creditCode', '', '请输入统一信用代码'],
  ])('%s = %j gives %j', (field, value, message) => {
    expect(fieldError(field, value, { password: '123456' })).toBe(message)
  })

  it('leaves out an empty e-mail and adds the invitation code', () => {
    const form = { username: ' zhang ', realName: '张三', password: 'secret1', confirmPassword: 'secret1', phone: '13912345678', email: ' ' }
    expect(personalBody(form)).toEqual({ username: 'zhang', password: 'secret1', confirmPassword: 'secret1', realName: '张三', phone: '13912345678' })
    expect(personalBody({ ...form, email: 'z@x.cn' }, 'INV')).toMatchObject({ email: 'z@x.cn', invitationCode: 'INV' })
    expect(personalBody(form)).not.toHaveProperty('gender')
    const org = { ...form, orgName: '新公司', creditCode: '91320100MA1X8K2Q3R', orgType: 'ENTERPRISE' as const }
    expect(orgBody(org)).not.toHaveProperty('inviteCode')
    expect(orgBody(org, 'INV')).toMatchObject({ orgType: 'ENTERPRISE', inviteCode: 'INV' })
  })

  it.each([
    ['user', { code: 200 }, {}, '注册成功，请登录后选择加入组织或创建组织', undefined],
    ['user', { code: 200 }, { code: 'I', inviteType: 'ENTERPRISE' }, '注册成功，请登录后创建企业完成受邀入驻', 'store'],
    ['user', { code: 200 }, { code: 'I', inviteType: 'JOIN' }, '注册成功并已加入组织，请登录', undefined],
    ['org', { code: 200 }, { code: 'I', inviteType: 'ENTERPRISE' }, '注册成功，您已成为该组织管理员', 'remove'],
    ['org', { code: 200 }, {}, '注册成功，您已成为该组织管理员', undefined],
  ] as const)('%s answer %j with %j says %s', (kind, answer, invite, message, pending) => {
    expect(registrationResult(kind, answer, invite)).toEqual({ ok: true, message, pendingInvite: pending })
  })

  it('reports another code with its message or the fallback', () => {
    expect(registrationResult('user', { code: 700, message: '用户名已存在' }, {})).toEqual({ ok: false, message: '用户名已存在' })
    expect(registrationResult('user', { code: 201 }, {})).toEqual({ ok: false, message: '注册失败，请检查输入' })
  })
})
