import { describe, expect, it } from 'vitest'
import { alertOpensException, exceptionFigures, exceptionPresetFromAlert, exceptionProblem, withType } from './exceptionRules'

const ok = { stationCode: 'S', deviceCode: 'D', exceptionType: 'DEVICE_MALFUNCTION', exceptionLevel: 'HIGH', description: '分析仪报警无法出数据', exceptionTime: '2026-12-01 08:00', remarks: '' }

describe('the exception form', () => {
  it.each([
    ['complete', {}, ''],
    ['9 characters', { description: '一二三四五六七八九' }, '异常描述至少需要10个字符'],
    ['10 characters', { description: '一二三四五六七八九十' }, ''],
    ['no description', { description: '  ' }, '请输入异常描述'],
    ['no device', { deviceCode: '' }, '请选择设备'],
    ['remarks of 1001 characters', { remarks: 'x'.repeat(1001) }, '备注不能超过1000个字符'],
  ])('%s', (_name, change, problem) => expect(exceptionProblem({ ...ok, ...change })).toBe(problem))

  it('a type that is not data-related clears value, standard value and unit', () => {
    const form = { exceptionType: 'THRESHOLD_EXCEEDED', exceptionValue: 62.4, standardValue: 50, unit: 'mg/L' }
    expect(withType(form, 'DEVICE_MALFUNCTION')).toEqual({ exceptionType: 'DEVICE_MALFUNCTION', exceptionValue: null, standardValue: null, unit: '' })
    expect(withType(form, 'DATA_ANOMALY')).toEqual({ ...form, exceptionType: 'DATA_ANOMALY' })
  })

  it('counts the list', () => {
    expect(exceptionFigures([{ status: 'RESOLVED', exceptionLevel: 'LOW' }, { status: 'COMPLETED', exceptionLevel: 'CRITICAL' }, { status: 'PENDING', exceptionLevel: 'HIGH' }])).toEqual({ total: 3, resolved: 2, pending: 1, critical: 2 })
  })
})

describe('an exception from an alert', () => {
  const station = { stationCode: 'ST001', stationName: '一号站' }
  const alert = { id: 41, alertType: 'THRESHOLD_EXCEED', alertLevel: 'ALERT', monitoringFactors: 'COD', actualValue: '62.5', thresholdValue: 50, message: 'COD 超过排放限值 50 mg/L', dataTime: '2026-12-01 08:05:00', createdAt: '2026-12-01 08:06:10' }

  it('presets the form from the alert', () => {
    expect(exceptionPresetFromAlert(alert, station)).toEqual({
      sourceAlertId: 41, stationCode: 'ST001', stationName: '一号站', exceptionType: 'THRESHOLD_EXCEEDED', exceptionLevel: 'HIGH',
      exceptionValue: 62.5, standardValue: 50, unit: '', monitoringFactor: 'COD', description: 'COD 超过排放限值 50 mg/L', exceptionTime: '2026-12-01 08:05',
    })
  })

  it.each([
    ['a device alarm, without values', { alertType: 'DEVICE_ALARM' }, { exceptionType: 'DEVICE_MALFUNCTION', exceptionValue: null, standardValue: null }],
    ['an offline device', { alertType: 'DEVICE_OFFLINE' }, { exceptionType: 'COMMUNICATION_ERROR' }],
    ['missing data, timed by its creation without a data time', { alertType: 'DATA_MISSING', dataTime: null }, { exceptionType: 'DATA_ANOMALY', exceptionTime: '2026-12-01 08:06' }],
    ['a value that is no number', { actualValue: 'abc' }, { exceptionValue: null, standardValue: 50 }],
  ])('%s', (_, change, expected) => {
    expect(exceptionPresetFromAlert({ ...alert, ...change }, station)).toMatchObject(expected)
  })

  it('leaves the station open when the alert names none', () => {
    expect(exceptionPresetFromAlert(alert, undefined)).toMatchObject({ stationCode: '', stationName: null })
  })

  it.each([
    ['a warning', { alertLevel: 'WARNING' }],
    ['a threshold warning', { alertType: 'THRESHOLD_WARNING' }],
    ['a parameter change', { alertType: 'PARAM_CHANGE' }],
    ['an unknown type', { alertType: 'SOMETHING' }],
  ])('opens none for %s', (_, change) => {
    expect(alertOpensException({ ...alert, ...change })).toBe(false)
    expect(exceptionPresetFromAlert({ ...alert, ...change }, station)).toBeNull()
  })
})
