import { describe, expect, it } from 'vitest'
import { applicationRequest, applicationTime, emptyApplication, keyTimeValid, provisionStatus, validateApplication } from './mnAccessApply'

describe('access application', () => {
  it('requires SN, a 16-character key and a station name', () => {
    expect(validateApplication(emptyApplication())).toEqual({
      deviceSn: '请输入设备 SN',
      initialKey: '请输入 16 位初始密钥',
      stationName: '请输入站点名称',
    })
    const form = { ...emptyApplication(), deviceSn: 'SN1', initialKey: 'abc', stationName: '站' }
    expect(validateApplication(form)).toEqual({ initialKey: '初始密钥须为 16 位字符（0-9/a-z/A-Z）' })
    expect(validateApplication({ ...form, initialKey: '0123456789abcdeF' })).toEqual({})
  })

  it.each([
    ['', true],
    ['20261201083000', true],
    ['20261201083000123', true],
    ['202612010830001', false],
    ['2026120108300012', false],
    ['2026-12-01 08:30', false],
  ])('key creation time %j valid: %s', (value, ok) => {
    expect(keyTimeValid(value)).toBe(ok)
  })

  it('trims values and leaves empty optional ones out', () => {
    const body = applicationRequest({ deviceSn: ' SN1 ', initialKey: '0123456789abcdef', skCreateTime: '', stationName: ' 站点 ', stationCode: '', accessPassword: '  ' })
    expect(body).toEqual({ deviceSn: 'SN1', initialKey: '0123456789abcdef', stationName: '站点' })
  })

  it('labels statuses and times', () => {
    expect(provisionStatus('APPROVED')).toEqual({ label: '已通过待接入', tone: 'primary', mnText: '设备通电后自动分配' })
    expect(provisionStatus('ODD')).toEqual({ label: 'ODD', tone: 'warning', mnText: '—' })
    expect(applicationTime('2026-12-01T08:30:00.123+08:00')).toBe('2026-12-01 08:30:00')
    expect(applicationTime('')).toBe('—')
  })
})
