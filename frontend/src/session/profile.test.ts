import { describe, expect, it } from 'vitest'
import { normalizeProfile } from './profile'

describe('profile normalisation', () => {
  it('reads a login answer with user and organisation', () => {
    const profile = normalizeProfile({
      user: { id: 7, userCode: 'U7', username: 'wang', realName: '王工', role: 'ROLE_ENGINEER', enabled: true, lastLoginTime: '2024-05-01T08:00:00+08:00' },
      roles: ['ROLE_ENGINEER', 'ROLE_ENGINEER', 'ROLE_VIEWER'],
      permissions: ['DEVICE:manage'],
      organization: { orgCode: 'ORG1', orgName: '运维一公司', organizationId: 3, platformCode: 'GD' },
      session: { sessionId: 's-1', tokenExpiresIn: 7200 },
    })
    expect(profile).toMatchObject({
      id: 7,
      userId: 7,
      userCode: 'U7',
      userName: 'wang',
      realName: '王工',
      roles: ['ROLE_ENGINEER', 'ROLE_VIEWER'],
      role: 'ROLE_ENGINEER',
      permissions: ['DEVICE:manage'],
      buttons: ['DEVICE:manage'],
      enabled: true,
      isActive: true,
      status: 'ACTIVE',
      loginCount: 0,
      lastLoginTime: '2024-05-01T00:00:00.000Z',
      sessionId: 's-1',
      tokenExpiresIn: 7200,
      orgCode: 'ORG1',
      orgName: '运维一公司',
      organizationId: 3,
      platformCode: 'GD',
      email: '',
    })
  })

  it('turns a status without enabled into the flags', () => {
    const profile = normalizeProfile({ userId: 3, status: 'DISABLED' })
    expect(profile).toMatchObject({ id: 3, enabled: false, isActive: false, status: 'INACTIVE', roles: [], role: '' })
  })

  it('leaves the flags absent when neither enabled nor status is given', () => {
    const profile = normalizeProfile({ id: 1, role: 'ROLE_OPERATOR' })
    expect('enabled' in profile).toBe(false)
    expect(profile.status).toBeUndefined()
    expect(profile.roles).toEqual(['ROLE_OPERATOR'])
    expect(profile.lastLoginTime).toBe('')
    expect(profile.organizationId).toBe(0)
  })

  it('refuses answers whose platform codes disagree', () => {
    expect(() => normalizeProfile({ platformCode: 'GD', organization: { platformCode: 'SH' } })).toThrow(
      '认证响应中的平台信息不一致，请重新登录',
    )
    expect(normalizeProfile({ platformCode: 'GD', organization: { platformCode: 'GD' } }).platformCode).toBe('GD')
    expect(normalizeProfile({ organization: { platformCode: 'SH' } }).platformCode).toBe('SH')
  })
})
