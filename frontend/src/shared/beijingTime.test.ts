import { describe, expect, it } from 'vitest'
import {
  beijingDayText,
  daysBetween,
  formatBeijing,
  formatBeijingDate,
  parseBeijingTime,
  sameBeijingDay,
  showBeijing,
} from './beijingTime'

describe('server time parser', () => {
  it.each([
    ['2024-05-01 08:00', Date.UTC(2024, 4, 1, 0, 0)],
    ['2024-05-01T08:00:30', Date.UTC(2024, 4, 1, 0, 0, 30)],
    [' 2024-05-01 08:00:30 ', Date.UTC(2024, 4, 1, 0, 0, 30)],
    ['2024-05-01 08:00:30.123456789', Date.UTC(2024, 4, 1, 0, 0, 30, 123)],
    ['2024-05-01 08:00:30.5', Date.UTC(2024, 4, 1, 0, 0, 30, 500)],
    ['2024-05-01T00:00:00Z', Date.UTC(2024, 4, 1)],
    ['2024-05-01T02:00:00+02:00', Date.UTC(2024, 4, 1)],
    ['2024-05-01T02:00:00+0200', Date.UTC(2024, 4, 1)],
    ['2024-05-01T00:00:00-05:30', Date.UTC(2024, 4, 1, 5, 30)],
    ['2024-02-29 08:00', Date.UTC(2024, 1, 29)],
    ['1970-01-01 08:00:00', 0],
  ])('reads %s', (text, expected) => {
    expect(parseBeijingTime(text)).toBe(expected)
  })

  it.each([
    '1969-12-31 23:00', '2024-13-01 08:00', '2024-00-10 08:00', '2023-02-29 08:00', '2024-04-31 08:00',
    '2024-05-01 24:00', '2024-05-01 08:60', '2024-05-01 08:00:60', '2024-05-01T08:00+24:00',
    '2024-05-01T08:00+08:60', '2024-05-01 08:00:00.1234567890', '2024-05-01 8:00', '2024-05-01', '',
    '2024-05-01 08:00.5', 'Sat, 05 Dec 2026 10:00:00 GMT',
  ])('refuses %s', (text) => {
    expect(parseBeijingTime(text)).toBeNull()
  })

  it.each([[null], [undefined], [1_700_000_000_000], [{}]])('refuses the non-text %s', (value) => {
    expect(parseBeijingTime(value)).toBeNull()
  })
})

describe('Beijing texts', () => {
  // 2026-12-05 00:30 in Beijing is still the 4th in UTC.
  const justAfterMidnight = Date.UTC(2026, 11, 4, 16, 30, 0)

  it('writes the Beijing date and time whatever the window zone', () => {
    expect(formatBeijingDate(justAfterMidnight)).toBe('2026-12-05')
    expect(formatBeijing(justAfterMidnight)).toBe('2026-12-05 00:30:00')
    expect(formatBeijing(justAfterMidnight + 7, { millis: true })).toBe('2026-12-05 00:30:00.007')
    expect(formatBeijing(justAfterMidnight, { millis: true })).toBe('2026-12-05 00:30:00')
    expect(beijingDayText(justAfterMidnight)).toBe('2026年12月5日 星期六')
  })

  it.each([
    ['2026-12-05T10:00:00Z', '—', '2026-12-05 18:00:00'],
    ['2026-12-05 10:00:00', '—', '2026-12-05 10:00:00'],
    ['2026-12-05T10:00:00.250', '—', '2026-12-05 10:00:00'],
    ['昨天', '—', '昨天'],
    ['  ', '—', '—'],
    [undefined, '', ''],
    [42, '—', '—'],
  ])('shows %s', (value, empty, shown) => {
    expect(showBeijing(value, empty)).toBe(shown)
  })

  it('counts whole days between Beijing dates across month and leap-day ends', () => {
    expect(daysBetween('2026-12-05', '2026-12-05')).toBe(0)
    expect(daysBetween('2026-12-05', '2027-01-04')).toBe(30)
    expect(daysBetween('2024-02-28', '2024-03-01')).toBe(2)
    expect(daysBetween('2026-12-05', '2026-12-01')).toBe(-4)
  })

  it('puts instants on Beijing days, not UTC ones', () => {
    expect(sameBeijingDay(justAfterMidnight, Date.UTC(2026, 11, 5, 15, 59))).toBe(true)
    expect(sameBeijingDay(justAfterMidnight, Date.UTC(2026, 11, 4, 15, 59))).toBe(false)
  })
})
