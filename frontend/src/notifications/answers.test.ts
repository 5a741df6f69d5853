import { describe, expect, it } from 'vitest'
import { badgeLabel, checkedCount, isWriteDone, panelItems } from './answers'
import { isNotFoundError } from './opening'

describe('answer checks', () => {
  it('counts a write as done only with code 200 and success not false', () => {
    expect(isWriteDone({ code: 200 })).toBe(true)
    expect(isWriteDone({ code: 200, success: false })).toBe(false)
    expect(isWriteDone({ code: 0 })).toBe(false)
    expect(isWriteDone(null)).toBe(false)
  })

  it.each([
    [3, undefined, 3],
    [0, 5, 0],
    [-1, undefined, undefined],
    [1.5, undefined, undefined],
    ['2', undefined, undefined],
    [6, 5, undefined],
    [5, 5, 5],
  ])('count %s (max %s) checks to %s', (value, max, expected) => {
    expect(checkedCount(value, max)).toBe(expected)
  })

  it('finds a 404 wherever the error carries it', () => {
    expect(isNotFoundError({ code: 404 })).toBe(true)
    expect(isNotFoundError({ status: 404 })).toBe(true)
    expect(isNotFoundError({ response: { status: 404 } })).toBe(true)
    expect(isNotFoundError({ response: { status: 200, data: { code: 404 } } })).toBe(true)
    expect(isNotFoundError({ code: 500 })).toBe(false)
  })
})
