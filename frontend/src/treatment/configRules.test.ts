import { describe, expect, it } from 'vitest'
import { applyTemplate, bindingMessage, newConfig, planForSave, planItemForSave, planMessage, processMessage, shiftMessage, templateConfig } from './configRules'

const item = { targetType: 'PROCESS_UNIT', targetCode: 'U1', projectCode: 'RUN', requiredLedgerKind: 'OPERATION' }
const stations = [{ stationCode: 'W1', stationType: 'WATER' }, { stationCode: 'P1', stationType: 'WASTEWATER_TREATMENT' }, { stationCode: 'G1', stationType: 'GAS' }]

describe('configuration checks', () => {
  it('starts a new row with the defaults', () => {
    expect(newConfig(Date.parse('2026-12-15T16:30:00Z'))).toMatchObject({
      code: '', name: '', enabled: true, periodType: 'DAILY', periodMinutes: 60, windowMinutes: 60, selection: 'LATEST', dataType: 'ORIGINAL', validFrom: '2026-12-16 00:30:00',
    })
  })

  it.each([[{ code: 'A', name: '白班' }, null], [{ code: ' ', name: '白班' }, '请输入编码和名称'], [{ code: 'A' }, '请输入编码和名称']])('shift %j', (s, m) => {
    expect(shiftMessage(s)).toBe(m)
  })

  it.each([
    [{ code: 'P', name: 'n', periodType: 'DAILY', items: [item] }, null],
    [{ code: 'P', name: '', items: [item] }, '请输入编码和名称'],
    [{ code: 'P', name: 'n', items: [] }, '请添加巡检事项'],
    [{ code: 'P', name: 'n', periodType: 'SHIFT', items: [item] }, '每班计划请选择适用班次'],
    [{ code: 'P', name: 'n', periodType: 'SHIFT', shiftCode: 'A', items: [item] }, null],
    [{ code: 'P', name: 'n', items: [{ ...item, projectCode: '' }] }, '每条事项须选择对象、适用项目及业务台账；水质事项还须选择因子'],
    [{ code: 'P', name: 'n', items: [{ ...item, requiredLedgerKind: 'WATER_QUALITY' }] }, '每条事项须选择对象、适用项目及业务台账；水质事项还须选择因子'],
    [{ code: 'P', name: 'n', items: [{ ...item, requiredLedgerKind: 'WATER_QUALITY', factorCode: 'w01018' }] }, null],
  ])('plan %j', (p, m) => {
    expect(planMessage(p)).toBe(m)
  })

  it('a device item names its device', () => {
    expect(planItemForSave({ targetType: 'DEVICE', targetCode: 'D1' }).deviceCode).toBe('D1')
    expect(planItemForSave({ targetType: 'PROCESS_UNIT', targetCode: 'U1' }).deviceCode).toBe(null)
  })

  it.each([
    ['a water station', { sourceStationCode: 'W1', enabled: true }, true, null],
    ['the plant itself', { sourceStationCode: 'P1', enabled: true }, true, '请选择有权访问的独立水质监测站作为来源，污水处理站不能作为在线监测来源'],
    ['a gas station', { sourceStationCode: 'G1', enabled: true }, true, '请选择有权访问的独立水质监测站作为来源，污水处理站不能作为在线监测来源'],
    ['an inaccessible station', { sourceStationCode: 'X', enabled: true }, true, '请选择有权访问的独立水质监测站作为来源，污水处理站不能作为在线监测来源'],
    ['disabling an existing one', { sourceStationCode: 'P1', enabled: false }, false, null],
  ])('binding to %s', (_n, b, creating, m) => {
    expect(bindingMessage(b, creating, 'P1', stations)).toBe(m)
  })

  it.each([
    [[], '请至少添加一个工艺环节'],
    [[{ code: 'A' }, { code: 'B' }], null],
    [[{ code: 'A' }, { code: ' ' }], '工艺环节编码不能为空或重复'],
    [[{ code: 'A' }, { code: 'A ' }], '工艺环节编码不能为空或重复'],
  ])('stages %j', (stages, m) => {
    expect(processMessage(stages)).toBe(m)
  })
})

describe('inspection plans as sent', () => {
  const shifts = [{ code: 'DAY', startTime: '08:00', endTime: '20:00' }, { code: 'NIGHT', startTime: '20:00', endTime: '08:00' }]

  it.each([
    ['a per-shift plan takes its shift times', { periodType: 'SHIFT', shiftCode: 'NIGHT' }, { shiftCode: 'NIGHT', shiftStart: '20:00', shiftEnd: '08:00' }],
    ['a daily plan drops a shift left from an earlier choice', { periodType: 'DAILY', shiftCode: 'NIGHT' }, { shiftCode: null, shiftStart: null, shiftEnd: null }],
    ['an unknown shift carries no times', { periodType: 'SHIFT', shiftCode: 'GONE' }, { shiftCode: 'GONE', shiftStart: null, shiftEnd: null }],
  ])('%s', (_n, p, want) => {
    expect(planForSave({ code: 'P1', name: 'n', items: [], ...p }, shifts)).toMatchObject({ planCode: 'P1', timezone: 'Asia/Shanghai', ...want })
  })

  it('keeps a factor only on water-quality items and names a device target as the device', () => {
    const sent = planForSave({ code: 'P', name: 'n', periodType: 'DAILY', items: [
      { targetType: 'DEVICE', targetCode: 'D1', requiredLedgerKind: 'OPERATION', factorCode: 'w01018' },
      { targetType: 'MEASUREMENT_POINT', targetCode: 'P-OUT', requiredLedgerKind: 'WATER_QUALITY', factorCode: 'w01018' },
    ] }, shifts)
    expect((sent.items as Record<string, unknown>[]).map((i) => [i.deviceCode, i.factorCode])).toEqual([['D1', null], [null, 'w01018']])
  })
})

describe('process templates', () => {
  const process = {
    name: 'A', stages: [{ code: 'PRE', name: '预处理' }], units: [{ code: 'U1', name: '格栅', stageCode: 'PRE', kind: 'SCREEN' }],
    edges: [{ from: 'U1', to: 'U2', kind: 'FLOW' }], points: [{ code: 'P1', name: '进水', unitCode: 'U1', kind: 'INLET' }],
    deviceLinks: [{ deviceCode: 'D1', unitCode: 'U1', relationType: 'INSTALLATION' }],
  }

  it('a template keeps the layout and none of the plant devices', () => {
    const t = templateConfig(process)
    expect(t).toEqual({ stages: process.stages, units: process.units, edges: process.edges, points: process.points })
    expect(t).not.toHaveProperty('deviceLinks')
    t.units[0].name = 'changed'
    expect(process.units[0].name).toBe('格栅')
  })

  it('applying a template replaces the lists and drops the device links, even ones the template carries', () => {
    const applied = applyTemplate({ ...process, name: 'mine' }, { stages: [{ code: 'S', name: 's' }], deviceLinks: [{ deviceCode: 'X' }] })
    expect(applied).toMatchObject({ name: 'mine', stages: [{ code: 'S', name: 's' }], units: [], edges: [], points: [], deviceLinks: [] })
    expect(applyTemplate(process, null)).toMatchObject({ stages: [], deviceLinks: [] })
  })
})
