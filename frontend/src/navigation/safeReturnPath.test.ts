import { describe, expect, it } from 'vitest'
import { safeReturnPath } from './safeReturnPath'

describe('safe return path', () => {
  it.each([
    '/station',
    '/ledger/inspection?stationCode=S1&page=2',
    '/hj212/history#top',
    '/%E7%AB%99%E7%82%B9',
    '/logins',
  ])('accepts %s unchanged', (value) => {
    expect(safeReturnPath(value)).toBe(value)
  })

  it.each([
    ['not text', 42],
    ['relative', 'station'],
    ['protocol-relative', '//evil.example/x'],
    ['root', '/'],
    ['root with slashes', '///'],
    ['login', '/login'],
    ['below login', '/login/x'],
    ['login in capitals with slash', '/LOGIN/'],
    ['register', '/register?x=1'],
    ['unified login', '/unified-login'],
    ['forgotten password', '/forget-password'],
    ['dot-dot segment', '/a/../b'],
    ['encoded dot-dot segment', '/a/%2e%2e/b'],
    ['dot segment', '/a/./b'],
    ['back-slash', '/a\\b'],
    ['encoded back-slash', '/a%5Cb'],
    ['white space', '/a b'],
    ['encoded white space in path', '/a%20b'],
    ['control character', '/a\u0007'],
    ['encoded control character', '/a?x=%00'],
    ['C1 control character', '/a\u0085'],
    ['encoded C1 control character', '/a?x=%C2%9B'],
    ['broken percent-encoding', '/a%E7'],
    ['encoded slash pair', '/%2F%2Fevil'],
    ['double-encoded percent in path', '/a%2525'],
    ['encoded question mark in path', '/a%3Fb'],
  ])('rejects %s', (_label, value) => {
    expect(safeReturnPath(value)).toBeUndefined()
  })
})
