import { describe, expect, it } from 'vitest'
import { describeFlag, normalizeFlag } from './flags'
import {
  displayUnit,
  factorDisplayName,
  factorMap,
  mainValueField,
  measurementMetadata,
  numericValue,
  rawValue,
  replaceMeasurementMetadata,
  strictUnit,
  unitText,
  type Factor,
} from './factors'

describe('data flags', () => {
  it.each([
    ['n&&', 'N', '数据有效 / 正常运行', '正常', 'success'],
    [' td ', 'Td', '关键工况参数故障', '工况参数故障', 'danger'],
    ['m&', 'M', '日常维护', '维护', 'warning'],
    ['STC', 'Stc', '冷启动（冷点火）', '冷启动（冷点火）', 'info'],
    ['x', 'x', 'x（未定义标记）', 'x（未定义标记）', 'info'],
    ['', '', '未标记', '未标记', 'info'],
    [null, '', '未标记', '未标记', 'info'],
    [' & ', '', '未标记', '未标记', 'info'],
  ])('%o reads as %s', (raw, code, text, short, tone) => {
    expect(normalizeFlag(raw)).toBe(code)
    expect(describeFlag(raw)).toMatchObject({ code, text, shortText: short, tone })
  })
})

describe('factor map', () => {
  it('keys items by identity and keeps duplicates under "#" and their index', () => {
    const item = { catalogKey: 'catalog:COD', instanceKey: 'i1', sourceCode: 'w01018', values: { rtd: 1, flag: 'N' } }
    const map = factorMap({ protocolVersion: 'HJ212-2025', dictionaryRevision: 3, factorItems: [item, 'junk', { ...item, values: { rtd: 2 } }] })
    const first = JSON.stringify(['catalog:COD', 'i1', 'w01018'])
    expect(Object.keys(map)).toEqual([first, `${first}#2`])
    expect(map[first]).toMatchObject({ rtd: 1, flag: 'N', units: {}, protocolVersion: 'HJ212-2025', dictionaryRevision: 3 })
    expect(map[first]).not.toHaveProperty('values')
    expect(map[`${first}#2`].rtd).toBe(2)
  })

  it('falls back from catalogKey to businessKey to the factor code', () => {
    const map = factorMap({ factorItems: [{ businessKey: 'NH3N' }, { monitoringFactors: 'PH', sourceCode: 'w01001' }, {}] })
    expect(Object.keys(map)).toEqual([
      JSON.stringify(['NH3N', '', '']),
      JSON.stringify(['PH', '', 'w01001']),
      JSON.stringify(['', '', '']),
    ])
  })

  it('takes legacy packets keyed by code, the code as business and source code', () => {
    const map = factorMap({ factors: { w01018: { rtd: 30, unit: 'mg/L' }, bad: 5 } })
    expect(Object.keys(map)).toEqual(['w01018'])
    expect(map.w01018).toMatchObject({ monitoringFactors: 'w01018', sourceCode: 'w01018', rtd: 30 })
    expect(factorDisplayName(map.w01018, 'w01018')).toBe('未命名因子')
    expect(factorMap({ factorsData: { COD: { avg: 1 } }, factors: { X: {} } })).toHaveProperty('COD')
  })
})

describe('values', () => {
  it('reads values before own fields and numbers only for NUMBER fields', () => {
    const f: Factor = { rtd: 9, values: { rtd: ' 1.5 ' }, valueTypes: { rtd: 'NUMBER', flag: 'ENUM' }, flag: 'N' }
    expect(rawValue(f, 'rtd')).toBe(' 1.5 ')
    expect(numericValue(f, 'rtd')).toBe(1.5)
    expect(numericValue(f, 'flag')).toBeNull()
    expect(numericValue({ rtd: 1 }, 'rtd')).toBeNull()
    expect(numericValue({ rtd: ' ', valueTypes: { rtd: 'NUMBER' } }, 'rtd')).toBeNull()
    expect(numericValue({ rtd: 'Infinity', valueTypes: { rtd: 'NUMBER' } }, 'rtd')).toBeNull()
  })
})

describe('units', () => {
  const known = { symbol: 'mg/L', status: 'KNOWN' }
  it('strict form', () => {
    expect(strictUnit(undefined, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ metadataStatus: 'WHATEVER', units: { rtd: known } }, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ sourceSnapshot: { status: 'UNKNOWN' }, units: { rtd: known } }, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ valueTypes: { rtd: 'TEXT' }, units: { rtd: known } }, 'rtd').status).toBe('NOT_APPLICABLE')
    expect(strictUnit({ units: { rtd: known } }, 'rtd')).toEqual(known)
    expect(strictUnit({ units: { rtd: { symbol: ' ', status: 'KNOWN' } } }, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ units: { rtd: { symbol: 'x', status: 'DIMENSIONLESS' } } }, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ units: {}, unitDefinition: known }, 'rtd').status).toBe('UNSPECIFIED')
    expect(strictUnit({ unitDefinition: known }, 'rtd')).toEqual(known)
    expect(strictUnit({ unit: 'mg/L' }, 'rtd').status).toBe('UNSPECIFIED')
  })

  it('display form keeps the legacy unit for value-like fields but never for cou', () => {
    expect(displayUnit({ unit: 'mg/L' }, 'avg')).toEqual(known)
    expect(displayUnit({ unit: 'mg/L' }, 'monitoringValue')).toEqual(known)
    expect(displayUnit({ unit: 'mg/L' }, 'wcrtd').status).toBe('UNSPECIFIED')
    expect(displayUnit({ unit: 'mg/L' }, 'cou').status).toBe('UNSPECIFIED')
    expect(displayUnit({ unit: 'kg', valueField: 'cou', unitDefinition: { symbol: 'kg', status: 'KNOWN' } }, 'cou').symbol).toBe('kg')
    expect(displayUnit({ units: { flag: known } }, 'flag').status).toBe('NOT_APPLICABLE')
    expect(displayUnit({ unit: 'mg/L', units: { rtd: known } }, 'avg').status).toBe('UNSPECIFIED')
    expect(displayUnit({ unit: 'mg/L', metadataStatus: 'UNKNOWN' }, 'rtd').status).toBe('UNSPECIFIED')
  })

  it.each([
    [{ symbol: 'mg/L', status: 'KNOWN' }, 'mg/L'],
    [{ symbol: null, status: 'DIMENSIONLESS' }, '无量纲'],
    [{ symbol: null, status: 'NOT_APPLICABLE' }, ''],
    [{ symbol: null, status: 'UNSPECIFIED' }, '单位未配置'],
  ])('unit text of %o', (unit, text) => {
    expect(unitText(unit)).toBe(text)
  })
})

describe('taking a value into business data', () => {
  const factor = (extra: Factor = {}): Factor => ({
    monitoringFactors: 'SO2', instanceKey: 'a', sourceCode: 'a21026', metadataStatus: 'RESOLVED', valueField: 'rtd',
    units: { rtd: { symbol: 'µg/m³', status: 'KNOWN' } }, valueTypes: { rtd: 'NUMBER' }, rtd: 3, ...extra,
  })

  it.each([
    [{ bindingStatus: 'UNBOUND' }, '因子业务身份待绑定，请确认后再创建业务数据'],
    [{ sourceSnapshot: { bindingStatus: 'UNBOUND' } }, '因子业务身份待绑定，请确认后再创建业务数据'],
    [{ metadataStatus: 'CONFIGURATION_REQUIRED' }, '因子标准身份已确定，测量单位配置待补；请完善配置后再创建业务数据'],
    [{ metadataStatus: 'CONFLICT' }, '因子来源元数据存在冲突，请先消解后再创建业务数据'],
    [{ metadataStatus: 'odd' }, '因子元数据未解析，单位未配置；请完善来源后再创建业务数据'],
    [{ units: {} }, '测量单位未配置或不适用，请补全来源单位后再导入、计算或提交'],
    [{ valueTypes: { rtd: 'ENUM' } }, '测量单位未配置或不适用，请补全来源单位后再导入、计算或提交'],
  ])('refuses %o', (extra, message) => {
    expect(() => measurementMetadata(factor(extra))).toThrow(message)
    try {
      measurementMetadata(factor(extra))
    } catch (error) {
      expect((error as { code: string }).code).toBe('INVALID_MEASUREMENT_METADATA')
    }
  })

  it('matches µg/m³ with ug/m3 but never KNOWN with DIMENSIONLESS', () => {
    const business = { unitDefinition: { symbol: 'ug/m3', status: 'KNOWN' } }
    const meta = measurementMetadata(factor(), { business })
    expect(meta).toMatchObject({ unit: 'µg/m³', valueField: 'rtd', unitDefinition: { symbol: 'µg/m³', status: 'KNOWN' }, instanceKey: 'a', sourceCode: 'a21026' })
    const dimensionless = { unitDefinition: { symbol: null, status: 'DIMENSIONLESS' } }
    expect(() => measurementMetadata(factor(), { business: dimensionless })).toThrow('测量来源单位与当前业务单位不一致，请先核对并显式换算')
    expect(() => measurementMetadata(factor(), { business: { unitDefinition: { symbol: 'mg/m3', status: 'KNOWN' } } })).toThrow('测量来源单位与当前业务单位不一致')
    expect(() => measurementMetadata(factor(), { business: {} })).toThrow('测量单位未配置或不适用')
  })

  it('replacing metadata removes every old field first', () => {
    const record = { id: 7, unit: 'mg/L', catalogKey: 'old', conflictingFields: ['x'], value: 2 }
    const next = replaceMeasurementMetadata(record, measurementMetadata(factor()))
    expect(next).toMatchObject({ id: 7, value: 2, unit: 'µg/m³', sourceCode: 'a21026' })
    expect(next).not.toHaveProperty('catalogKey')
    expect(next).not.toHaveProperty('conflictingFields')
  })
})

describe('main value field and display name', () => {
  it('chooses the main field', () => {
    expect(mainValueField({ rtd: 1 }, 'CHECK')).toBe('samplerd')
    expect(mainValueField({ rtd: ' ', avg: 2 })).toBe('avg')
    expect(mainValueField({ zsavg: 2 })).toBe('zsavg')
    expect(mainValueField({})).toBe('rtd')
  })

  it.each([
    [{ monitoringFactors: 'COD', factorName: '化学需氧量' }, '化学需氧量（COD）'],
    [{ monitoringFactors: 'COD', factorName: '化学需氧量(COD)' }, '化学需氧量(COD)'],
    [{ monitoringFactors: 'COD', factorName: 'COD' }, 'COD'],
    [{ monitoringFactors: 'w01018', factorName: '化学需氧量（w01018）', sourceCode: 'w01018' }, '化学需氧量'],
    [{ monitoringFactors: 'COD', factorName: '化学需氧量 · i2', instanceKey: 'i2' }, '化学需氧量（COD）'],
    [{ monitoringFactors: 'hj212:w01018', factorName: 'a21026' }, '未命名因子'],
    [{ monitoringFactors: ' NOX ' }, 'NOX'],
    [{ factorName: '氨氮' }, '氨氮'],
    [{ monitoringFactors: 'HJ 212-x' }, '未命名因子'],
    [{ monitoringFactors: 'a21026xx' }, '未命名因子'],
  ])('%o is shown as %s', (factor, name) => {
    expect(factorDisplayName(factor)).toBe(name)
  })
})
