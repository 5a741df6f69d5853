import { describe, expect, it } from 'vitest'
import { parseBeijingTime } from '@/shared/beijingTime'
import { checkInStatusOf, mayWrite, presenceOf, type PresenceReading } from './presence'

const bj = (text: string) => parseBeijingTime(text)!
const NOW = bj('2026-12-15 12:00:00')
const reading = (checkInTime: string | null, over: Partial<PresenceReading> = {}): PresenceReading => ({
  status: { checkedIn: true, checkInTime, stationCode: 'ST-1' },
  readAt: NOW,
  token: 'tok-a',
  ...over,
})

describe('presence from a reading', () => {
  it.each([
    ['checked in an hour ago', reading('2026-12-15 11:00:00'), NOW, 'tok-a', true],
    ['359 minutes ago', reading('2026-12-15 06:01:00'), NOW, 'tok-a', true],
    ['exactly 360 minutes ago: no longer counts', reading('2026-12-15 06:00:00'), NOW, 'tok-a', false],
    ['361 minutes ago', reading('2026-12-15 05:59:00'), NOW, 'tok-a', false],
    ['a check-in time in the future does not count', reading('2026-12-15 12:00:01'), NOW, 'tok-a', false],
    ['no check-in time', reading(null), NOW, 'tok-a', false],
    ['an unreadable time', reading('15/12/2026 11:00'), NOW, 'tok-a', false],
    ['not checked in', reading('2026-12-15 11:00:00', { status: { checkedIn: false, checkInTime: '2026-12-15 11:00:00', stationCode: 'ST-1' } }), NOW, 'tok-a', false],
    ['reading 45 s old still counts', reading('2026-12-15 11:00:00'), NOW + 45_000, 'tok-a', true],
    ['reading older than 45 s is stale', reading('2026-12-15 11:00:00'), NOW + 45_001, 'tok-a', false],
    ['the login token changed since the reading', reading('2026-12-15 11:00:00'), NOW, 'tok-b', false],
    ['logged out', reading('2026-12-15 11:00:00'), NOW, '', false],
    ['no reading yet', null, NOW, 'tok-a', false],
  ])('%s', (_name, r, now, token, present) => {
    expect(presenceOf(r, now, token).present).toBe(present)
  })

  it('takes the check-in time as Beijing time', () => {
    expect(bj('2026-12-15 08:00:00')).toBe(Date.UTC(2026, 11, 15, 0, 0, 0))
    expect(parseBeijingTime('2026-02-30 08:00:00')).toBeNull()
  })

  it('reads an answer field by field; anything else is not checked in', () => {
    expect(checkInStatusOf({ checkedIn: true, checkInTime: '2026-12-15 11:00:00', stationCode: ' ST-1 ' })).toEqual({ checkedIn: true, checkInTime: '2026-12-15 11:00:00', stationCode: 'ST-1' })
    expect(checkInStatusOf({ checkedIn: 'true' }).checkedIn).toBe(false)
    expect(checkInStatusOf(null)).toEqual({ checkedIn: false, checkInTime: null, stationCode: null })
  })
})

describe('which stations a write may concern', () => {
  const here = { present: true, stationCode: 'ST-1' }
  it.each([
    ['the checked-in station', 'ST-1', true],
    ['another station', 'ST-2', false],
    ['a list of the checked-in station only', ['ST-1', 'ST-1'], true],
    ['a list with one other station', ['ST-1', 'ST-2'], false],
    ['a list with a missing station', ['ST-1', ''], false],
    ['an empty list', [], false],
    ['no station', null, false],
  ])('%s', (_name, target, allowed) => {
    expect(mayWrite(here, target as never)).toBe(allowed)
  })
  it('nothing is allowed when not present', () => {
    expect(mayWrite({ present: false, stationCode: '' }, 'ST-1')).toBe(false)
  })
})
