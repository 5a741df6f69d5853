import { describe, expect, it } from 'vitest'
import { bindingMessage, newConfig, planItemForSave, planMessage, processMessage, shiftMessage } from './configRules'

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
