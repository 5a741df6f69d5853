import { describe, expect, it } from 'vitest'
import { panelTime, relativeTime } from './times'

// 2026-12-15 10:30 Beijing time
const now = new Date(Date.UTC(2026, 11, 15, 2, 30, 0))

describe('notification times', () => {
  it.each([
    ['2026-12-15 08:05:00', '08:05'],
    ['2026-12-14 11:00:00', '昨天 11:00'],
    ['2026-12-13 11:00:00', '昨天 11:00'],
    ['2026-12-13 10:00:00', '12-13 10:00'],
    ['2026-01-02 07:09:00', '01-02 07:09'],
    ['2025-06-01 07:09:00', '2025-06-01 07:09:00'],
    ['2026-12-15T00:05:00Z', '08:05'],
    ['不是时间', '不是时间'],
  ])('panel time of %s is %s', (sent, shown) => {
    expect(panelTime(sent, now)).toBe(shown)
  })

  it.each([
    ['2026-12-15 10:29:40', '刚刚'],
    ['2026-12-15 10:31:00', '刚刚'],
    ['2026-12-15 10:05:00', '25分钟前'],
    ['2026-12-15 07:30:00', '3小时前'],
    ['2026-12-12 10:30:00', '3天前'],
  ])('relative time of %s is %s', (sent, shown) => {
    expect(relativeTime(sent, now)).toBe(shown)
  })
})
