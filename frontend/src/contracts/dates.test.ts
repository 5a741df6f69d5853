import { describe, expect, it } from 'vitest'
import { endDayInstant, periodLabel, periodState, serviceEndDate, startDayInstant } from './dates'

describe('Beijing days and instants', () => {
  it.each([
    ['2026-03-10', '2026-03-10T16:00:00Z'],
    ['2026-12-31', '2026-12-31T16:00:00Z'],
    ['2028-02-29', '2028-02-29T16:00:00Z'],
  ])('end day %s is sent as %s and shown again as the same day', (day, instant) => {
    expect(endDayInstant(day)).toBe(instant)
    expect(serviceEndDate(instant)).toBe(day)
  })

  it('sends a start day as the Beijing midnight at its start', () => {
    expect(startDayInstant('2026-03-10')).toBe('2026-03-09T16:00:00Z')
  })

  it.each([
    ['', '请选择续签到期日'],
    [undefined, '请选择续签到期日'],
    ['2026-02-30', '续签到期日无效'],
    ['2027-02-29', '续签到期日无效'],
    ['2026-13-01', '续签到期日无效'],
    ['2026-3-1', '续签到期日无效'],
  ])('refuses the end day %j', (day, message) => expect(() => endDayInstant(day)).toThrow(message))
})

describe('service periods', () => {
  it('labels a period with its Beijing days, the end one millisecond early, and "长期" for a missing day', () => {
    expect(periodLabel({ startDate: '2025-03-10T16:00:00Z', endDate: '2026-03-10T16:00:00Z' })).toBe('2025-03-11 至 2026-03-10')
    expect(periodLabel({ startDate: '2025-03-10T16:00:00Z', endDate: null })).toBe('2025-03-11 至 长期')
  })

  const now = Date.parse('2026-06-01T00:00:00Z')
  it.each([
    [{ contractStatus: 'TERMINATED', isActive: true }, '已终止'],
    [{ contractStatus: 'ACTIVE', isActive: false, startDate: '2026-07-01T00:00:00Z' }, '待生效'],
    [{ contractStatus: 'ACTIVE', isActive: true, endDate: '2026-05-01T00:00:00Z' }, '已结束'],
    [{ contractStatus: 'ACTIVE', isActive: true, startDate: '2026-01-01T00:00:00Z', endDate: '2027-01-01T00:00:00Z' }, '服务中'],
    [{ contractStatus: 'EXPIRED', isActive: false }, '已结束'],
  ])('%j is %s', (p, label) => expect(periodState(p, now)).toBe(label))
})
