import { describe, expect, it } from 'vitest'
import { safeReturnPath } from './safeReturnPath'

describe('safe return path', () => {
  it.each([
    ['/station', '/station'],
    ['/ledger/inspection?stationCode=S1&tab=2', '/ledger/inspection?stationCode=S1&tab=2'],
    ['/', undefined],
    ['//evil.example.com', undefined],
    ['/a/%2e%2e/b', undefined],
    ['/a/../b', undefined],
    ['/login', undefined],
    ['/Login/next', undefined],
    ['/register/', undefined],
    ['/x\\y', undefined],
    ['/x y', undefined],
    ['https://evil.example.com', undefined],
    ['/bad%zz', undefined],
    [undefined, undefined],
  ])('%s', (value, expected) => {
    expect(safeReturnPath(value)).toBe(expected)
  })
})
