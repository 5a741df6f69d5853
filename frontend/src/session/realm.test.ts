import { describe, expect, it } from 'vitest'
import { makeToken } from '@/testing/tokens'
import { checkTokenRealm, roleList } from './realm'
import { decodeTokenClaims, getPlatformCodeFromToken } from './jwt'

describe('realm check', () => {
  it.each([
    ['payload without clientType', makeToken({ roles: ['ROLE_OPERATOR'] }), undefined, '登录会话已升级，请在本端重新登录'],
    ['not a token at all', 'garbage', undefined, '登录会话已升级，请在本端重新登录'],
    ['ADMIN client type', makeToken({ clientType: 'ADMIN', roles: ['ROLE_OPERATOR'] }), undefined, '当前登录会话不属于本端，请重新登录'],
    [
      'one text listing an admin role',
      makeToken({ clientType: 'BUSINESS', roles: 'ROLE_OPERATOR,ROLE_PLATFORM_ADMIN' }),
      undefined,
      '平台管理账号请前往平台管理端登录',
    ],
    ['no roles', makeToken({ clientType: 'BUSINESS' }), undefined, '平台管理账号请前往平台管理端登录'],
    [
      'profile with an admin role',
      makeToken({ clientType: 'BUSINESS', role: 'ROLE_ENGINEER' }),
      { roles: ['ROLE_SUPER_ADMIN'] },
      '平台管理账号请前往平台管理端登录',
    ],
    ['business token', makeToken({ clientType: 'BUSINESS', role: 'ROLE_ENGINEER' }), { roles: ['ROLE_ENGINEER'] }, undefined],
  ])('%s', (_name, token, profile, expected) => {
    expect(checkTokenRealm(token, profile)).toBe(expected)
  })

  it('splits role texts at commas and white space, keeping first occurrences', () => {
    expect(roleList({ role: 'B', roles: ['A, B', 'C  D', 7, ''] })).toEqual(['B', 'A', 'C', 'D'])
    expect(roleList({ roles: 'X,Y' })).toEqual(['X', 'Y'])
  })

  it('reads UTF-8 payloads and the platform code', () => {
    const token = makeToken({ clientType: 'BUSINESS', name: '张三', platformCode: 'GD' })
    expect(decodeTokenClaims(token)?.name).toBe('张三')
    expect(getPlatformCodeFromToken(token)).toBe('GD')
    expect(getPlatformCodeFromToken(makeToken({ platformCode: '' }))).toBeUndefined()
    expect(decodeTokenClaims('a.!!!.c')).toBeUndefined()
  })
})
