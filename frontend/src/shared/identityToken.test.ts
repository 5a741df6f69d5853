import { describe, expect, it } from 'vitest'
import { identityToken, sortedRoles, type IdentitySource } from './identityToken'

const base: IdentitySource = {
  realm: 'BUSINESS',
  serverStamp: () => 'stamp-1',
  sessionVersion: 3,
  signedIn: true,
  info: {
    id: 7,
    userCode: 'U1',
    platformCode: 'P1',
    orgCode: 'O1',
    role: 'ROLE_ENGINEER',
    roles: ['ROLE_OPERATOR'],
    permissions: ['b', 'a'],
    enabled: true,
  },
}
const token = (change: Partial<IdentitySource> = {}, info: Record<string, unknown> = {}) =>
  identityToken({ ...base, ...change, info: { ...base.info, ...info } })

describe('identity token', () => {
  it.each<[string, Partial<IdentitySource>, Record<string, unknown>]>([
    ['realm', { realm: 'ADMIN' }, {}],
    ['server', { serverStamp: () => 'stamp-2' }, {}],
    ['session version', { sessionVersion: 4 }, {}],
    ['sign-in', { signedIn: false }, {}],
    ['user id', {}, { id: 8 }],
    ['user code', {}, { userCode: 'U2' }],
    ['platform', {}, { platformCode: 'P2' }],
    ['organisation', {}, { orgCode: 'O2' }],
    ['role claim', {}, { role: 'ROLE_VIEWER' }],
    ['role list', {}, { roles: [] }],
    ['permissions', {}, { permissions: ['a'] }],
    ['disabled account', {}, { enabled: false }],
    ['inactive account', {}, { isActive: false }],
  ])('changes with the %s', (_what, change, info) => {
    expect(token(change, info)).not.toBe(token())
  })

  it('ignores the order and repetition of roles and permissions', () => {
    expect(token({}, { role: 'ROLE_OPERATOR', roles: ['ROLE_ENGINEER', 'ROLE_OPERATOR'], permissions: ['a', 'b', 'a'] })).toBe(token())
    expect(token({}, { id: undefined, userId: 7 })).toBe(token())
  })

  it('makes a paused connection an identity of its own', () => {
    const paused = () =>
      token({
        serverStamp: () => {
          throw new Error('paused')
        },
      })
    expect(paused()).not.toBe(token())
    expect(paused()).toBe(paused())
  })

  it('reads a missing profile as nobody', () => {
    expect(identityToken({ ...base, signedIn: false, info: undefined })).toBe(identityToken({ ...base, signedIn: false, info: {} }))
  })
})

describe('sorted roles', () => {
  it.each<[unknown, unknown, string[]]>([
    ['ROLE_B, ROLE_A', undefined, ['ROLE_A', 'ROLE_B']],
    ['ROLE_A', ['ROLE_C ROLE_A', 7, null], ['ROLE_A', 'ROLE_C']],
    [undefined, 'ROLE_X,,ROLE_Y', ['ROLE_X', 'ROLE_Y']],
    [null, null, []],
  ])('of role %j and roles %j', (role, roles, expected) => {
    expect(sortedRoles({ role, roles })).toEqual(expected)
  })
})
