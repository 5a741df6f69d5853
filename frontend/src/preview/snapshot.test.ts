import { describe, expect, it } from 'vitest'
import { decodeTokenClaims } from '@/session/jwt'
import { makeToken } from '@/testing/tokens'
import { previewLogicalSession, previewSessionSnapshot } from './snapshot'

const NOW = 1_700_000_000_000
const claims = {
  clientType: 'BUSINESS',
  userId: 9,
  userCode: 'U9',
  platformCode: 'GD',
  orgCode: 'ORG1',
  roles: ['ROLE_OPERATOR', 'ROLE_ENGINEER'],
  exp: NOW / 1000 + 600,
  sessionId: 'sess-1',
}
const info = {
  id: 9,
  userCode: 'U9',
  platformCode: 'GD',
  orgCode: 'ORG1',
  roles: ['ROLE_ENGINEER'],
  role: 'ROLE_OPERATOR',
  sessionId: 'sess-1',
  permissions: ['B:x', 'A:y', 'A:y'],
}

function snapshotFor(tokenClaims: Record<string, unknown>, profile: Record<string, unknown> = info, server = () => 'https://ops.example.com') {
  return previewSessionSnapshot(
    { accessToken: makeToken(tokenClaims), sessionVersion: 3, info: profile },
    { realm: 'BUSINESS', decodeClaims: decodeTokenClaims, serverIdentity: server, now: () => NOW },
  )
}

describe('preview session snapshot', () => {
  it('describes a valid session', () => {
    const snapshot = snapshotFor(claims)
    expect(snapshot).toEqual({
      token: makeToken(claims),
      logicalSession: '["BUSINESS",3]',
      expiresAt: NOW + 600_000,
      scope: JSON.stringify([
        'BUSINESS',
        'https://ops.example.com',
        3,
        9,
        'U9',
        'GD',
        'ORG1',
        ['ROLE_ENGINEER', 'ROLE_OPERATOR'],
        ['A:y', 'B:x'],
      ]),
    })
  })

  it.each([
    ['a refresh token', { ...claims, tokenType: 'refresh' }, info],
    ['an ADMIN token', { ...claims, clientType: 'ADMIN' }, info],
    ['another user id', { ...claims, userId: 10 }, info],
    ['other roles', { ...claims, roles: ['ROLE_OPERATOR'] }, info],
    ['an expired token', { ...claims, exp: NOW / 1000 - 1 }, info],
    ['another session id', { ...claims, sessionId: 'sess-2' }, info],
    ['a disabled user', claims, { ...info, enabled: false }],
    ['a profile without user code', claims, { ...info, userCode: '' }],
    ['a non-text permission', claims, { ...info, permissions: ['A:y', 3] }],
  ])('gives none for %s', (_name, tokenClaims, profile) => {
    expect(snapshotFor(tokenClaims, profile)).toBeUndefined()
  })

  it('gives none while the server identity is unavailable', () => {
    expect(
      snapshotFor(claims, info, () => {
        throw new Error('桌面连接已暂停，请重新登录')
      }),
    ).toBeUndefined()
  })

  it('treats absent platform and organisation codes as empty text', () => {
    const bare = { ...claims, platformCode: undefined, orgCode: undefined }
    expect(snapshotFor(bare, { ...info, platformCode: '', orgCode: undefined })).toBeDefined()
  })

  it('forms the logical session only for the two realms', () => {
    const store = { accessToken: '', sessionVersion: 0, info: {} }
    expect(previewLogicalSession(store, 'BUSINESS')).toBe('["BUSINESS",0]')
    expect(previewLogicalSession(store, 'OTHER')).toBeUndefined()
    expect(previewLogicalSession({ ...store, sessionVersion: -1 }, 'ADMIN')).toBeUndefined()
  })
})
