import { describe, expect, it } from 'vitest'
import { defaultRange, filterByFlags, packetPage, quickRanges, quickRangeValue, rangeHint, validateQuery } from './query'
import { parseBeijingTime } from '@/shared/beijingTime'
import { stationOptions } from './stations'
import { exportRequest, initialExportForm } from './exporting'

const DAY = 86_400_000
const NOW = Date.UTC(2024, 5, 1)

describe('typed query validation', () => {
  const form = (days: number, dataType = 'DAILY') => ({ mnNumber: 'M', dataType, start: NOW - days * DAY, end: NOW })
  it.each([
    [180, ''],
    [180.5, '日数据最大查询时间跨度为180天，当前选择了181天'],
    [181, '日数据最大查询时间跨度为180天，当前选择了181天'],
  ])('a DAILY span of %s days', (days, message) => {
    expect(validateQuery(form(days), NOW)).toBe(message)
  })

  it('checks in order and takes the HOURLY row for unknown types', () => {
    expect(validateQuery({ mnNumber: '', dataType: 'DAILY', start: null, end: null }, NOW)).toBe('请选择站点')
    expect(validateQuery({ mnNumber: 'M', dataType: 'DAILY', start: null, end: NOW }, NOW)).toBe('请选择时间范围')
    expect(validateQuery({ mnNumber: 'M', dataType: 'DAILY', start: NOW, end: NOW }, NOW)).toBe('结束时间必须晚于开始时间')
    expect(validateQuery({ mnNumber: 'M', dataType: 'DAILY', start: NOW + 1000, end: NOW + 2000 }, NOW)).toBe('开始时间不能晚于当前时间')
    expect(validateQuery(form(8, 'ODD'), NOW)).toBe('小时数据最大查询时间跨度为7天，当前选择了8天')
    expect(rangeHint('CHECK')).toBe('核查快照最大查询时间跨度为90天')
  })

  it('defaults the range by type, ending now, in Beijing time whatever the machine zone', () => {
    const [start, end] = defaultRange('REALTIME', Date.UTC(2024, 4, 1, 2, 30))
    expect([start, end]).toEqual(['2024-05-01 09:30:00', '2024-05-01 10:30:00'])
    // across the Beijing midnight
    expect(defaultRange('REALTIME', Date.UTC(2024, 4, 1, 16, 20))).toEqual(['2024-05-01 23:20:00', '2024-05-02 00:20:00'])
  })

  it('filters packets by normalised flags of any factor', () => {
    const packets = [
      { id: 1, factorItems: [{ monitoringFactors: 'A', values: { flag: 'n&' } }] },
      { id: 2, factorItems: [{ monitoringFactors: 'A', values: { flag: 'D' } }, { monitoringFactors: 'B', values: { flag: 'm' } }] },
      { id: 3, factors: { COD: { flag: 'T' } } },
    ]
    expect(filterByFlags(packets, ['N']).map((p) => p.id)).toEqual([1])
    expect(filterByFlags(packets, ['M', 't']).map((p) => p.id)).toEqual([2, 3])
    expect(filterByFlags(packets, [])).toHaveLength(3)
  })
})

describe('station options', () => {
  it('labels, groups and sorts the MN bindings', () => {
    const options = stationOptions([
      { mnNumber: 'M3', stationName: '总排口', stationCode: 'S1', collectorModel: '数采仪A' },
      { mnNumber: 'M2', stationName: '总排口', stationCode: 'S1', mnDescription: 'M2 备用', collectorType: '数采仪A' },
      { mnNumber: 'M4', stationName: '总排口', stationCode: 'S2' },
      { mnNumber: 'M5', stationName: ' 雨水口 ', stationCode: 'S3' },
      { mnNumber: 'M6', stationName: '', stationCode: '' },
      { mnNumber: 'M7', stationName: '雨水口', stationCode: 'S3', mnDescription: '二号' },
    ])
    expect(options.map((o) => [o.value, o.label])).toEqual([
      // pinyin order: wei, yu, zong
      ['M6', '未绑定站点'],
      ['M7', '雨水口 · 二号'],
      ['M5', '雨水口 · 数据源1'],
      ['M2', '总排口（S1） · 数采仪A · 数据源1'],
      ['M3', '总排口（S1） · 数采仪A · 数据源2'],
      ['M4', '总排口（S2）'],
    ])
  })
})

describe('export request', () => {
  const base = initialExportForm({ mnNumbers: ['M1'], flags: ['n&&'] }, ['2024-05-01 00:00:00', '2024-05-02 00:00:00'])
  it('opens with REALTIME and the normalised flags', () => {
    expect(base).toMatchObject({ sources: ['REALTIME'], flags: ['N'], abnormalOnly: false, allHistory: false })
  })
  it('splits factor codes and keeps raw-message fields apart', () => {
    const r = exportRequest({ ...base, factorCodes: ' COD，NH3N,, ', abnormalOnly: true, commandNumber: '2011' })
    expect(r).toEqual({ request: { sources: ['REALTIME'], mnNumbers: ['M1'], stationCode: undefined, factorCodes: ['COD', 'NH3N'], flags: ['N'], abnormalOnly: true, startTime: '2024-05-01 00:00:00', endTime: '2024-05-02 00:00:00' } })
    const raw = exportRequest({ ...base, sources: ['RAW'], factorCodes: 'COD', abnormalOnly: true, commandNumber: '2011', allHistory: true })
    expect(raw).toEqual({ request: { sources: ['RAW'], mnNumbers: ['M1'], stationCode: undefined, factorCodes: [], flags: [], abnormalOnly: false, commandNumber: '2011' } })
    const mixed = exportRequest({ ...base, sources: ['RAW', 'HOURLY'], commandNumber: '2011' })
    expect(mixed).not.toHaveProperty('request.commandNumber')
  })
  it.each([
    [{ sources: [] }, '请选择数据类型'],
    [{ startTime: '' }, '请选择有效的时间范围'],
    [{ endTime: '2024-05-01 00:00:00' }, '请选择有效的时间范围'],
  ])('refuses %o', (patch, error) => {
    expect(exportRequest({ ...base, ...patch })).toEqual({ error })
  })
})

describe('typed packet pages', () => {
  it('reads the platform pagination and an already normalised page alike', () => {
    const raw = { mnNumber: 'M', dataType: 'HOURLY', data: [{ id: 1 }, { id: 2 }], pagination: { totalCount: 42, currentPage: 3, pageSize: 2, currentCount: 2, hasNext: true } }
    expect(packetPage(raw, { page: 3, pageSize: 2 })).toEqual({ rows: [{ id: 1 }, { id: 2 }], total: 42, page: 3 })
    const normalised = { content: [{ id: 1 }], totalElements: 5, number: 1, size: 4 }
    expect(packetPage(normalised, { page: 2, pageSize: 4 })).toEqual({ rows: [{ id: 1 }], total: 5, page: 2 })
  })

  it.each([
    ['no total', { data: [] }],
    ['no list', { pagination: { totalCount: 3 } }],
    ['not an object', [1, 2]],
  ])('refuses an answer with %s', (_name, data) => {
    expect(() => packetPage(data, { page: 1, pageSize: 20 })).toThrow()
  })
})


describe('quick ranges', () => {
  it.each([
    ['REALTIME', ['最近 1 小时', '最近 24 小时']],
    ['MINUTE', ['最近 1 小时', '最近 24 小时']],
    ['HOURLY', ['最近 1 小时', '最近 24 小时', '最近 7 天']],
    ['STATUS', ['最近 1 小时', '最近 24 小时', '最近 7 天']],
    ['DAILY', ['最近 1 小时', '最近 24 小时', '最近 7 天', '最近 30 天']],
    ['CHECK', ['最近 1 小时', '最近 24 小时', '最近 7 天', '最近 30 天']],
    ['ODD', ['最近 1 小时', '最近 24 小时', '最近 7 天']],
  ])('%s offers %j', (type, texts) => {
    expect(quickRanges(type).map((q) => q.text)).toEqual(texts)
  })

  it('every offered range passes the query validation of its type', () => {
    const now = new Date(2024, 4, 1, 10, 30).getTime()
    for (const type of ['REALTIME', 'MINUTE', 'HOURLY', 'DAILY', 'STATUS', 'CHECK']) {
      for (const q of quickRanges(type)) {
        const [start, end] = quickRangeValue(q, now)
        expect(validateQuery({ mnNumber: 'M', dataType: type, start: parseBeijingTime(start), end: parseBeijingTime(end) }, now)).toBe('')
      }
    }
  })

  it('writes the range in Beijing time ending now', () => {
    const now = Date.UTC(2024, 1, 29, 16, 15)
    expect(quickRangeValue({ text: '最近 24 小时', hours: 24 }, now)).toEqual(['2024-02-29 00:15:00', '2024-03-01 00:15:00'])
  })
})
