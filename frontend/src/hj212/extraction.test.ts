import { describe, expect, it } from 'vitest'
import {
  canonicalDecimal,
  extractRealtimeReading,
  sameDecimal,
  type ExtractionForm,
} from './extraction'

const MN = '32011600000001'

describe('same decimal number', () => {
  it.each([
    ['1.50', '1.5', true],
    ['1.5', '15e-1', true],
    ['0.50', '5e-1', true],
    [0.5, '0.500', true],
    ['0', '0.000', true],
    ['-0', '0e5', true],
    ['+2', '2', true],
    ['100', '1e2', true],
    ['1.5', '1.51', false],
    ['-1.5', '1.5', false],
    ['abc', 'abc', false],
  ])('%s vs %s', (a, b, same) => {
    expect(sameDecimal(a, b)).toBe(same)
  })

  it('writes significant digits and the power of ten', () => {
    expect(canonicalDecimal('001.2300')).toBe('123e-2')
    expect(canonicalDecimal('-1200')).toBe('-12e2')
    expect(canonicalDecimal('0.00')).toBe('0')
    expect(canonicalDecimal('1,5')).toBeNull()
  })
})

// ---- a small simulated platform for the routine -----------------------------------------------

interface Item {
  sourceCode?: string
  values?: unknown
  [key: string]: unknown
}

function item(rtd: unknown, extra: Partial<Item> = {}): Item {
  return {
    catalogKey: 'catalog:COD',
    businessKey: 'COD',
    monitoringFactors: 'COD',
    sourceCode: 'w01018',
    instanceKey: 'w01018#1',
    resolutionStatus: 'RESOLVED',
    metadataStatus: 'RESOLVED',
    values: rtd === undefined ? { flag: 'N' } : { rtd, flag: 'N' },
    units: { rtd: { symbol: 'mg/L', status: 'KNOWN' } },
    valueTypes: { rtd: 'NUMBER', flag: 'ENUM' },
    ...extra,
  }
}

function record(dataTime: string, items: Item[], extra: Record<string, unknown> = {}) {
  return { mnNumber: MN, dataType: 'REALTIME', dataTime, rawMessageId: `raw-${dataTime}`, systemType: '32', factorItems: items, ...extra }
}

interface World {
  inventory?: unknown
  instruments?: unknown
  records?: unknown[]
  pages?: (page: number, params: Record<string, unknown>) => unknown
}

function instrument(extra: Record<string, unknown> = {}) {
  return {
    mnNumber: MN, scopeKey: 'factor:w01018', deviceSn: 'SN-1', deviceCode: 'DEV-1', stationCode: 'ST-1',
    accessStationCode: 'ST-1', matchingStatus: 'MATCHED', isCurrent: true,
    activeSince: '2024-01-01 00:00:00', updateTime: '2024-03-01 00:00:00', ...extra,
  }
}

const INVENTORY = [
  { mnNumber: MN, stationCode: 'ST-1', devices: [{ infoId: 'factor:w01018', sn: 'SN-1', deviceCode: 'DEV-1', matchingStatus: 'MATCHED' }] },
]

function platform(world: World) {
  const calls: { path: string; params?: Record<string, unknown> }[] = []
  const fetch = async (path: string, params?: Record<string, unknown>) => {
    calls.push({ path, params })
    if (path === '/hj212-service/device-inventory') return world.inventory ?? INVENTORY
    if (path === '/hj212-service/instruments') return world.instruments ?? [instrument()]
    const page = Number(params!.page)
    if (world.pages) return world.pages(page, params!)
    const data = world.records ?? []
    return {
      mnNumber: MN, dataType: 'REALTIME', data,
      pagination: { totalCount: data.length, currentPage: 1, pageSize: 1000, currentCount: data.length, hasNext: false },
    }
  }
  return { fetch, calls }
}

const FORM: ExtractionForm = {
  stationCode: 'ST-1',
  deviceCode: 'DEV-1',
  monitoringFactor: 'COD',
  measurementTime: '2024-05-01 08:00:00',
  unit: 'mg/L',
}

const run = (world: World, form: Partial<ExtractionForm> = {}, fresh: () => boolean = () => true) => {
  const p = platform(world)
  return { promise: extractRealtimeReading({ ...FORM, ...form }, p.fetch, fresh), calls: p.calls }
}

describe('realtime reading extraction', () => {
  it('queries a one-minute window and includes a record stamped at its end', async () => {
    const { promise, calls } = run({ records: [record('2024-05-01 08:01:00', [item(0.5)])] })
    const result = await promise
    expect(result.startTime).toBe('2024-05-01 08:00:00')
    expect(result.endTime).toBe('2024-05-01 08:01:00')
    expect(calls[2].params).toMatchObject({ mnNumber: MN, dataType: 'REALTIME', page: 1, pageSize: 1000 })
    expect(result.groups).toHaveLength(1)
    expect(result.groups[0].label).toBe(`${MN} · w01018 · w01018#1`)
    expect(result.groups[0].autoValue).toBe(0.5)
    expect(result.groups[0].candidates[0]).toMatchObject({ unit: 'mg/L', flag: 'N', reason: '', historyWarning: '' })
  })

  it('writes milliseconds into the window only when there are some', async () => {
    const result = await run({ records: [] }, { measurementTime: '2024-05-01T00:00:00.250Z' }).promise
    expect(result.startTime).toBe('2024-05-01 08:00:00.250')
    expect(result.endTime).toBe('2024-05-01 08:01:00.250')
  })

  it('refuses a record one millisecond outside the window', async () => {
    const { promise } = run({ records: [record('2024-05-01 08:01:00.001', [item(1)])] })
    await expect(promise).rejects.toThrow('实时数据时间与查询范围不一致，请重新摘取')
  })

  it('takes 0.50 and 5e-1 as the same reading', async () => {
    const records = [record('2024-05-01 08:00:30', [item('5e-1')]), record('2024-05-01 08:00:10', [item('0.50')])]
    const group = (await run({ records }).promise).groups[0]
    expect(group.candidates.map((c) => c.rawValue)).toEqual(['0.50', '5e-1'])
    expect(group.autoValue).toBe(0.5)
  })

  it('gives no automatic value for three candidates, even equal ones', async () => {
    const records = ['00', '20', '40'].map((s) => record(`2024-05-01 08:00:${s}`, [item(1.2)]))
    const group = (await run({ records }).promise).groups[0]
    expect(group.candidates).toHaveLength(3)
    expect(group.autoValue).toBeNull()
  })

  it.each([
    ['a flag other than N', [item(1, { values: { rtd: 1, flag: 'M' } })]],
    ['two different values', [item(1)], [item(1.1)]],
  ])('gives no automatic value for %s', async (_name, first, second?) => {
    const records = [record('2024-05-01 08:00:10', first as Item[])]
    if (second) records.push(record('2024-05-01 08:00:20', second as Item[]))
    expect((await run({ records }).promise).groups[0].autoValue).toBeNull()
  })

  it('warns about history and gives no value when two instruments are current on the channel', async () => {
    const instruments = [instrument({ id: 1 }), instrument({ id: 2 })]
    const group = (await run({ instruments, records: [record('2024-05-01 08:00:10', [item(2)])] }).promise).groups[0]
    expect(group.candidates[0].historyWarning).toBe('无法核实设备关联时间，请人工核对来源')
    expect(group.autoValue).toBeNull()
  })

  it('warns about a record older than the current association', async () => {
    const instruments = [instrument({ activeSince: '2024-05-01 08:00:20', updateTime: '2024-04-01 00:00:00' })]
    const records = [record('2024-05-01 08:00:10', [item(2)]), record('2024-05-01 08:00:30', [item(2)])]
    const group = (await run({ instruments, records }).promise).groups[0]
    expect(group.candidates.map((c) => c.historyWarning)).toEqual(['数据早于当前设备关联或更新记录，请人工核对当时来源', ''])
  })

  it('stops when the total count changes between pages', async () => {
    const full = Array.from({ length: 1000 }, (_, i) => record(`2024-05-01 08:00:${String(i % 60).padStart(2, '0')}`, [item(1)], { rawMessageId: `r${i}` }))
    const pages = (page: number) =>
      page === 1
        ? { mnNumber: MN, dataType: 'REALTIME', data: full, pagination: { totalCount: 1001, currentPage: 1, pageSize: 1000, currentCount: 1000, hasNext: true } }
        : { mnNumber: MN, dataType: 'REALTIME', data: [record('2024-05-01 08:00:59', [item(1)], { rawMessageId: 'last' })], pagination: { totalCount: 1002, currentPage: 2, pageSize: 1000, currentCount: 1, hasNext: true } }
    await expect(run({ pages }).promise).rejects.toThrow('查询期间实时数据发生变化，请重新摘取')
  })

  it('reads every page until hasNext is false', async () => {
    const rec = (i: number) => record('2024-05-01 08:00:30', [item(1)], { rawMessageId: `r${i}` })
    const pages = (page: number) => {
      const data = page === 1 ? Array.from({ length: 1000 }, (_, i) => rec(i)) : [rec(1000)]
      return { mnNumber: MN, dataType: 'REALTIME', data, pagination: { totalCount: 1001, currentPage: page, pageSize: 1000, currentCount: data.length, hasNext: page === 1 } }
    }
    const { promise, calls } = run({ pages })
    const result = await promise
    expect(calls.filter((c) => c.path.endsWith('time-range-data')).map((c) => c.params!.page)).toEqual([1, 2])
    expect(result.groups[0].candidates).toHaveLength(1001)
  })

  const page = (data: unknown[], pagination: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) => () => ({
    mnNumber: MN, dataType: 'REALTIME', data,
    pagination: { totalCount: data.length, currentPage: 1, pageSize: 1000, currentCount: data.length, hasNext: false, ...pagination },
    ...extra,
  })
  const one = [record('2024-05-01 08:00:10', [item(1)])]

  it.each([
    ['another MN in the reply', page(one, {}, { mnNumber: 'X' }), '实时数据未完整返回，请重新摘取'],
    ['a wrong page size', page(one, { pageSize: 20 }), '实时数据未完整返回，请重新摘取'],
    ['a count that does not match', page(one, { currentCount: 2 }), '实时数据未完整返回，请重新摘取'],
    ['no hasNext', page(one, { hasNext: 'no' }), '实时数据未完整返回，请重新摘取'],
    ['a negative total', page(one, { totalCount: -1 }), '实时数据未完整返回，请重新摘取'],
    ['a record of another type', page([record('2024-05-01 08:00:10', [item(1)], { dataType: 'MINUTE' })]), '实时数据来源或因子信息不完整，请重新摘取'],
    ['a record without factor items', page([record('2024-05-01 08:00:10', [item(1)], { factorItems: null })]), '实时数据来源或因子信息不完整，请重新摘取'],
    ['a record time that does not parse', page([record('bad', [item(1)])]), '实时数据时间与查询范围不一致，请重新摘取'],
    ['a repeated raw message', page([one[0], { ...one[0] }]), '实时分页包含重复记录，请重新摘取'],
    ['more records than the total', page(one, { totalCount: 0 }), '实时数据数量发生变化或分页不完整，请重新摘取'],
    ['hasNext while everything is there', page(one, { hasNext: true }), '实时数据数量发生变化或分页不完整，请重新摘取'],
    ['hasNext on a short page', page(one, { totalCount: 5, hasNext: true }), '实时数据数量发生变化或分页不完整，请重新摘取'],
    ['a factor item without values', page([record('2024-05-01 08:00:10', [item(1, { values: null })])]), '实时因子数据不完整，请重新摘取'],
  ])('stops on %s', async (_name, pages, message) => {
    await expect(run({ pages }).promise).rejects.toThrow(message)
  })

  it('accepts repeated records whose raw message id is "0" or null', async () => {
    const rows = [record('2024-05-01 08:00:10', [item(1)], { rawMessageId: '0' }), record('2024-05-01 08:00:10', [item(1)], { rawMessageId: '0' }), record('2024-05-01 08:00:10', [item(1)], { rawMessageId: null })]
    expect((await run({ records: rows }).promise).groups[0].candidates).toHaveLength(3)
  })

  it.each([
    [{ values: { flag: 'N' } }, '未包含 Rtd 实时读数'],
    [{ values: { rtd: 'abc', flag: 'N' } }, 'Rtd 不是有效数值'],
    [{ values: { rtd: '0x10', flag: 'N' } }, 'Rtd 不是有效数值'],
    [{ resolutionStatus: 'PENDING' }, '因子身份或单位解析未完成或存在冲突，请先核对来源配置'],
    [{ instanceKey: ' ' }, '因子实例身份不完整'],
    [{ units: {} }, 'Rtd 单位未配置'],
    [{ valueTypes: { rtd: 'TEXT' } }, 'Rtd 不是数值字段'],
    [{ bindingStatus: 'UNBOUND' }, '因子业务身份待绑定，请确认后再创建业务数据'],
    [{ units: { rtd: { symbol: 'mg/m3', status: 'KNOWN' } } }, '测量来源单位与当前业务单位不一致，请先核对并显式换算'],
  ])('gives the reason for %o', async (extra, reason) => {
    const group = (await run({ records: [record('2024-05-01 08:00:10', [item(1, extra as Partial<Item>)])] }).promise).groups[0]
    expect(group.candidates[0].reason).toBe(reason)
    expect(group.autoValue).toBeNull()
  })

  it('matches µg/m³ against a form unit ug/m3', async () => {
    const it1 = item(3, { units: { rtd: { symbol: 'µg/m³', status: 'KNOWN' } } })
    const group = (await run({ records: [record('2024-05-01 08:00:10', [it1])] }, { unit: 'ug/m3' }).promise).groups[0]
    expect(group.candidates[0]).toMatchObject({ reason: '', unit: 'µg/m³' })
    expect(group.autoValue).toBe(3)
  })

  it('shows a dimensionless unit and never matches it against a known one', async () => {
    const ph = item(7.1, { units: { rtd: { symbol: null, status: 'DIMENSIONLESS' } } })
    const result = await run({ records: [record('2024-05-01 08:00:10', [ph])] }).promise
    expect(result.groups[0].candidates[0].unit).toBe('无量纲')
    expect(result.groups[0].candidates[0].reason).toBe('测量来源单位与当前业务单位不一致，请先核对并显式换算')
    const dimensionless = await run({ records: [record('2024-05-01 08:00:10', [ph])] }, { unit: '', unitDefinition: { symbol: null, status: 'DIMENSIONLESS' } }).promise
    expect(dimensionless.groups[0].autoValue).toBe(7.1)
  })

  it('keeps items of other factors and other channels out', async () => {
    const other = item(9, { catalogKey: 'catalog:NH3N', businessKey: 'NH3N', monitoringFactors: 'NH3N' })
    const channel = item(9, { sourceCode: 'w01019' })
    const result = await run({ records: [record('2024-05-01 08:00:10', [item(1), other, channel])] }).promise
    expect(result.groups.flatMap((g) => g.candidates.map((c) => c.rawValue))).toEqual([1])
  })

  it('matches by factor code without regard to case when no keys are given', async () => {
    const legacy = item(4, { catalogKey: undefined, businessKey: undefined, monitoringFactors: 'cod' })
    const result = await run({ records: [record('2024-05-01 08:00:10', [legacy])] }).promise
    expect(result.groups[0].candidates).toHaveLength(1)
  })

  it.each([
    [{ stationCode: ' ' }, '请先选择站点、设备和测量因子'],
    [{ measurementTime: '2024-02-30 08:00' }, '请填写有效的测量时间'],
    [{ unitDefinition: { symbol: 'mg/m3', status: 'KNOWN' } }, '测量来源单位与当前业务单位不一致，请先核对并显式换算'],
  ])('refuses the form %o', async (form, message) => {
    await expect(run({ records: [] }, form as Partial<ExtractionForm>).promise).rejects.toThrow(message)
  })

  it.each([
    ['an inventory that is not an array', { inventory: {} }, '设备关联未完整返回，请重新摘取'],
    ['a station entry without devices', { inventory: [{ mnNumber: MN, stationCode: 'ST-1' }] }, '设备关联未完整返回，请重新摘取'],
    ['an instrument of another device', { instruments: [instrument({ deviceCode: 'DEV-2' })] }, '设备关联信息存在冲突，请核对后重新摘取或手动填写'],
    ['an instrument of another station', { instruments: [instrument({ accessStationCode: 'ST-9' })] }, '设备关联信息存在冲突，请核对后重新摘取或手动填写'],
    ['an instrument with another serial number', { instruments: [instrument({ deviceSn: 'SN-2 ' })] }, '设备关联信息存在冲突，请核对后重新摘取或手动填写'],
    ['a device without a factor channel', { inventory: [{ mnNumber: MN, stationCode: 'ST-1', devices: [{ infoId: 'factor:', sn: 'SN-1', deviceCode: 'DEV-1', matchingStatus: 'MATCHED' }] }] }, '无法确认设备的 HJ212 数据来源，请维护设备关联或手动填写'],
    ['a device that is not matched', { inventory: [{ mnNumber: MN, stationCode: 'ST-1', devices: [{ infoId: 'factor:w01018', sn: 'SN-1', deviceCode: 'DEV-1', matchingStatus: 'PENDING' }] }] }, '无法确认设备的 HJ212 数据来源，请维护设备关联或手动填写'],
  ])('stops on %s', async (_name, world, message) => {
    await expect(run({ records: [], ...world }).promise).rejects.toThrow(message)
  })

  it('ignores instruments that are not current', async () => {
    const instruments = [instrument(), instrument({ deviceCode: 'DEV-9', isCurrent: 'true' })]
    const result = await run({ instruments, records: [record('2024-05-01 08:00:10', [item(1)])] }).promise
    expect(result.groups[0].autoValue).toBe(1)
  })

  it('stops with the stale-form error once the form changes', async () => {
    let fresh = true
    const p = platform({ records: [record('2024-05-01 08:00:10', [item(1)])] })
    const fetch = async (path: string, params?: Record<string, unknown>) => {
      const answer = await p.fetch(path, params)
      if (path.endsWith('time-range-data')) fresh = false
      return answer
    }
    await expect(extractRealtimeReading(FORM, fetch, () => fresh)).rejects.toMatchObject({
      message: '表单已变化，请重新摘取数据',
      code: 'STALE_REALTIME_REQUEST',
    })
  })
})
