import { describe, expect, it } from 'vitest'
import {
  choiceRefusal, itemPath, itemStatusTag, lookupRefusal, matchesInventoryFilter, offeredDevices, parseItemCode, preferredCamera,
  purposeLabel, readCompatibleDevices, replacementProblem, cameraErrorText, type ReplacementForm,
} from './replacement'

describe('reading a scanned or typed code', () => {
  it.each([
    ['CS240001|x', 'CS240001'],
    ['  STD-L01-202608311108-001-B001 | 氨氮 | 2026-08-31 ', 'STD-L01-202608311108-001-B001'],
    ['CS240001', 'CS240001'],
    ['a|b|c', 'a'],
    ['   ', null],
    ['|CS240001', null],
    [' | ', null],
    ['', null],
  ])('%j -> %j', (raw, code) => expect(parseItemCode(raw)).toBe(code))
  it('refuses what is not text', () => expect(parseItemCode(undefined)).toBeNull())
})

describe('the item path', () => {
  it.each([
    ['CS240001', 'consumable-service/consumable-inventory/CS240001/replace'],
    ['../../auth-service/users', 'consumable-service/consumable-inventory/..%2F..%2Fauth-service%2Fusers/replace'],
    ['a/b?c#d', 'consumable-service/consumable-inventory/a%2Fb%3Fc%23d/replace'],
  ])('%s stays one segment', (code, path) => expect(itemPath(code, '/replace')).toBe(path))
})

describe('items', () => {
  const me = 'U-ENG'
  it.each([
    [{ status: 'USED' }, '该物品已使用，无法再次更换', '该物品已使用，无法再次更换'],
    [{ status: 'EXHAUSTED' }, '该物品已使用，无法再次更换', '该物品已使用，无法再次更换'],
    [{ status: 'ISSUED', heldByOperatorCode: 'U-OTHER', heldByOperatorName: '王五' }, null, '该物品由 王五 持有，请先退还或领用自己的物品'],
    [{ status: 'ISSUED', heldByOperatorCode: 'U-OTHER', heldByOperatorName: '' }, null, '该物品由 他人 持有，请先退还或领用自己的物品'],
    [{ status: 'ISSUED', heldByOperatorCode: me, heldByOperatorName: '陈志远' }, null, null],
    [{ status: 'OPENED' }, null, null],
    [{ status: 'IN_STOCK' }, null, null],
  ])('%j: lookup %j, inventory choice %j', (item, lookup, choice) => {
    expect(lookupRefusal(item)).toBe(lookup)
    expect(choiceRefusal(item, me)).toBe(choice)
  })
  it.each([
    [{ status: 'ISSUED', heldByOperatorName: '陈志远' }, { text: '陈志远持有', tone: 'warning' }],
    [{ status: 'ISSUED' }, { text: '持有中', tone: 'warning' }],
    [{ status: 'OPENED' }, { text: '已开封', tone: 'info' }],
    [{ status: 'IN_STOCK' }, { text: '未开封', tone: 'success' }],
  ])('tag of %j', (item, tag) => expect(itemStatusTag(item)).toEqual(tag))
  it.each([
    ['', '', true], ['REAGENT', '', true], ['STANDARD', '', false], ['', 'cod', true], ['', 'cs240001', true], ['', 'rgt-cod', true], ['', 'NH3', false],
  ])('filter type %j keyword %j', (type, keyword, hit) =>
    expect(matchesInventoryFilter({ consumableType: 'REAGENT', consumableName: 'COD试剂', itemNumber: 'CS240001', consumableCode: 'RGT-COD-K2CR2O7' }, type, keyword)).toBe(hit))
  it.each([['CHECK', '核查'], ['OXIDANT', '氧化剂'], ['OTHER', '其他'], ['PUMP_TUBE', '泵管'], ['', '-'], ['NOPE', '-'], [null, '-']])('purpose %j is %j', (code, label) =>
    expect(purposeLabel(code)).toBe(label))
})

describe('devices offered', () => {
  const station = [
    { deviceCode: 'DEV-1', deviceName: 'COD' },
    { deviceCode: 'DEV-2', deviceName: '氨氮' },
    { deviceCode: 'DEV-3', deviceName: '总磷' },
  ]
  it.each([
    ['the station devices among the compatible ones', [{ deviceCode: 'DEV-2' }, { device_code: 'DEV-3' }, { deviceCode: 'DEV-9' }], 'RGT', ['DEV-2', 'DEV-3']],
    ['none while the compatible list is unknown', null, 'RGT', []],
    ['none when nothing is compatible', [], 'RGT', []],
    ['none when the item has no consumable code', [{ deviceCode: 'DEV-1' }], '', []],
  ])('%s', (_n, compatible, code, offered) => {
    const list = compatible === null ? null : readCompatibleDevices(compatible)
    expect(offeredDevices(station, list, code).map((d) => d.deviceCode)).toEqual(offered)
  })
  it.each([
    [{ data: [] }, '兼容设备响应无效，请重试'],
    [null, '兼容设备响应无效，请重试'],
    [[{ deviceCode: '  ' }], '兼容设备编码缺失，请重试'],
    [[{ deviceName: 'x' }], '兼容设备编码缺失，请重试'],
  ])('an unusable answer %j fails (so nothing is offered)', (answer, message) => expect(() => readCompatibleDevices(answer)).toThrow(message))
  it('reads the underscore form of every key', () =>
    expect(readCompatibleDevices([{ device_code: 'D', device_name: 'N', device_type: 'T', station_code: 'S' }])).toEqual([{ deviceCode: 'D', deviceName: 'N', deviceType: 'T', stationCode: 'S' }]))
})

describe('required fields', () => {
  const full: ReplacementForm = {
    deviceCode: 'DEV-1', deviceName: 'COD', deviceModel: 'm', serialNumber: 's', stationCode: 'ST', stationName: 'n', replacementTime: '2026-12-15',
    replacementReason: '到期更换', operatorName: '陈志远', operatorId: 'U', remarks: '', preparerName: '赵磊', usagePurpose: '',
  }
  it.each([
    ['stationCode', '请选择站点'], ['deviceCode', '请选择设备'], ['replacementTime', '请选择更换时间'], ['replacementReason', '请选择更换原因'], ['operatorName', '请输入操作人'],
  ] as const)('%s missing: %s', (field, message) => expect(replacementProblem({ ...full, [field]: ' ' }, 'CONSUMABLE')).toBe(message))
  it.each([['REAGENT', '请输入配制人'], ['STANDARD', '请输入配制人'], ['CONSUMABLE', null]])('without a preparer, type %s: %j', (type, message) =>
    expect(replacementProblem({ ...full, preparerName: '' }, type)).toBe(message))
})

describe('the camera scanner', () => {
  it.each([
    [['Integrated', 'USB Back Camera'], 'USB Back Camera'],
    [['前置', '后置摄像头'], '后置摄像头'],
    [['a', 'camera2 0, facing ENVIRONMENT'], 'camera2 0, facing ENVIRONMENT'],
    [['first', 'second'], 'first'],
    [[], undefined],
  ])('chooses from %j', (labels, chosen) => expect(preferredCamera(labels.map((label) => ({ label })))?.label).toBe(chosen))
  it.each([
    [{ name: 'NotFoundError' }, '未找到摄像头设备'],
    [{ name: 'Weird', message: 'boom' }, '摄像头错误：boom'],
    [{}, '摄像头错误：未知错误'],
  ])('start error %j', (e, text) => expect(cameraErrorText(e)).toBe(text))
})
