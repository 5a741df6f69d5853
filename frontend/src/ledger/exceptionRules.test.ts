import { describe, expect, it } from 'vitest'
import { exceptionFigures, exceptionProblem, withType } from './exceptionRules'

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
