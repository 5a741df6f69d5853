import { describe, expect, it } from 'vitest'
import { recordBusinessDate, todayBusinessDate } from './businessDate'

describe('business date', () => {
  it.each([
    ['2026-12-15T15:59:59Z', '2026-12-15'],
    ['2026-12-15T16:00:00Z', '2026-12-16'],
    ['2026-12-31T16:00:00Z', '2027-01-01'],
    ['2026-12-15T00:00:00Z', '2026-12-15'],
  ])('at %s it is %s in Beijing', (utc, date) => {
    expect(todayBusinessDate(Date.parse(utc))).toBe(date)
  })

  it.each([
    [{ entryBusinessDate: '2026-12-14', windowStart: '2026-12-15 08:00:00' }, '2026-12-14'],
    [{ windowStart: '2026-12-15 23:30:00', observedAt: '2026-12-16 01:00:00' }, '2026-12-15'],
    [{ windowStart: '2026-12-15T16:30:00Z' }, '2026-12-16'],
    [{ shiftWindowStartAt: '2026-12-15T23:59:59+08:00', observedAt: '2026-12-16 00:10:00' }, '2026-12-15'],
    [{ observedAt: '2026-12-16T00:00:00+08:00' }, '2026-12-16'],
    [{}, ''],
  ])('record %j belongs to %s', (r, date) => {
    expect(recordBusinessDate(r)).toBe(date)
  })
})
