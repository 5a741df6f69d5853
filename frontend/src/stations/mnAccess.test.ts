import { describe, expect, it } from 'vitest'
import { ACCEPTED_LABEL, accessState, accessTime, diagnosticLines, filterAccessRecords, NO_DIAGNOSTIC_TEXT } from './mnAccess'

const record = (stationCode: string, allowed: boolean, reason: string) => ({ mnNumber: 'M1', access: { allowed, reason, stationCode } })

describe('access state of an MN', () => {
  it.each([
    ['disabled by 0 even when allowed', { isEnabled: 0, stationCode: 'S1' }, record('S1', true, 'ACTIVE'), 'MN 已停用', 'info'],
    ['disabled by false', { isEnabled: false, stationCode: '' }, undefined, 'MN 已停用', 'info'],
    ['unbound', { isEnabled: true, stationCode: '' }, record('', true, 'ACTIVE'), '未绑定站点 · 仅测试', 'warning'],
    ['no record', { isEnabled: 1, stationCode: 'S1' }, undefined, '资格待确认 · 暂停入库', 'warning'],
    ['station differs from the record', { stationCode: 'S1' }, record('S2', true, 'ACTIVE'), '资格待确认 · 暂停入库', 'warning'],
    ['refused with ACTIVE', { stationCode: 'S1' }, record('S1', false, 'ACTIVE'), '资格待确认 · 暂停入库', 'warning'],
    ['refused with a reason', { stationCode: 'S1' }, record('S1', false, 'NO_ACTIVE_RELATION'), '无有效运维关系 · 仅测试', 'warning'],
    ['allowed with another reason', { stationCode: 'S1' }, record('S1', true, 'REGISTRATION_UNAVAILABLE'), 'MN 状态待确认 · 暂停入库', 'warning'],
    ['unknown reason', { stationCode: 'S1' }, record('S1', false, 'WHATEVER'), '资格待确认 · 暂停入库', 'warning'],
    ['accepted', { isEnabled: true, stationCode: 'S1' }, record('S1', true, 'ACTIVE'), ACCEPTED_LABEL, 'success'],
  ])('%s', (_name, binding, rec, label, tone) => {
    expect(accessState(binding, rec)).toMatchObject({ label, tone })
  })

  it('on the access tab judges the record alone', () => {
    expect(accessState(undefined, record('S2', true, 'ACTIVE')).tone).toBe('success')
    expect(accessState(undefined, record('', false, 'UNBOUND')).label).toBe('未绑定站点 · 仅测试')
    expect(accessState(undefined, undefined).label).toBe('资格待确认 · 暂停入库')
  })
})

describe('access tab helpers', () => {
  it('describes the last connection test', () => {
    expect(diagnosticLines({ diagnostic: null })).toEqual([NO_DIAGNOSTIC_TEXT])
    const lines = diagnosticLines({ diagnostic: { lastSeen: '2026-12-01T08:05:09Z', remoteIp: '10.0.0.5', st: '32', cn: '2011', reason: 'UNREGISTERED' } })
    expect(lines[1]).toBe('10.0.0.5 · ST 32 · CN 2011')
    expect(lines[2]).toBe('MN 未登记 · 不入库')
    expect(lines[0]).toBe('2026-12-01 16:05:09')
  })

  it.each([
    ['2026-12-01T08:05:09Z', '2026-12-01 16:05:09'],
    ['2026-12-01 16:05:09', '2026-12-01 16:05:09'],
    ['2026-12-01T16:05:09+08:00', '2026-12-01 16:05:09'],
    [Date.UTC(2026, 11, 1, 8, 5, 9), '2026-12-01 16:05:09'],
  ])('shows %j in Beijing time', (value, shown) => {
    expect(accessTime(value)).toBe(shown)
  })

  it('shows "—" for empty or invalid times', () => {
    expect(accessTime('')).toBe('—')
    expect(accessTime(null)).toBe('—')
    expect(accessTime('not a time')).toBe('—')
  })

  it('filters by station name, station code or MN, ignoring case', () => {
    const rows = [
      { stationName: '长芦总排口', stationCode: 'ST-JS-1', mnNumber: 'AB01' },
      { stationName: '雨水排口', stationCode: 'ST-JS-2', mnNumber: 'cd02' },
    ]
    expect(filterAccessRecords(rows, 'ab').map((r) => r.mnNumber)).toEqual(['AB01'])
    expect(filterAccessRecords(rows, 'st-js').length).toBe(2)
    expect(filterAccessRecords(rows, '雨水').map((r) => r.mnNumber)).toEqual(['cd02'])
  })
})
