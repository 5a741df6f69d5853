import { describe, expect, it } from 'vitest'
import { buildTrend } from './trend'
import { parseBeijingTime } from '@/shared/beijingTime'

const mgL = { symbol: 'mg/L', status: 'KNOWN' }
const item = (code: string, values: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
  monitoringFactors: code,
  sourceCode: `w${code.length}`,
  factorName: code === 'COD' ? '化学需氧量' : '氨氮',
  values,
  units: { rtd: mgL, avg: mgL, samplerd: mgL },
  valueTypes: { rtd: 'NUMBER', avg: 'NUMBER', flag: 'ENUM' },
  metadataStatus: 'RESOLVED',
  ...extra,
})
const packet = (dataTime: string, items: unknown[], extra: Record<string, unknown> = {}) => ({ dataTime, factorItems: items, ...extra })

describe('buildTrend', () => {
  it('orders the points by time, oldest first, whatever order the server sent', () => {
    const trend = buildTrend(
      [
        packet('2026-12-15 10:02:00', [item('COD', { rtd: 32.5, flag: 'N' })]),
        packet('2026-12-15 10:00:00', [item('COD', { rtd: 30, flag: 'N' })]),
        packet('2026-12-15 10:01:00', [item('COD', { rtd: '31.0', flag: 'N' })]),
      ],
      'REALTIME',
    )
    expect(trend.times).toEqual(['10:00', '10:01', '10:02'].map((t) => parseBeijingTime(`2026-12-15 ${t}:00`)))
    expect(trend.series).toHaveLength(1)
    expect(trend.series[0]).toMatchObject({ name: '化学需氧量（COD）', unit: 'mg/L', field: 'rtd', values: [30, 31, 32.5], flaggedCount: 0 })
  })

  it.each([
    ['N', null],
    ['n&&', null],
    ['', null],
    ['D', '故障'],
    ['T', '超量程'],
    ['x', 'x（未定义标记）'],
  ])('a point flagged %j is marked %j', (flag, text) => {
    const trend = buildTrend([packet('2026-12-15 10:00:00', [item('COD', { rtd: 1, flag })])], 'REALTIME')
    expect(trend.series[0].flags[0]?.text ?? null).toBe(text)
    expect(trend.series[0].flaggedCount).toBe(text ? 1 : 0)
  })

  it.each([
    ['HOURLY', { avg: 12, value: 99, flag: 'N' }, 'avg', 12],
    ['HOURLY', { avg: '', value: 7, flag: 'N' }, 'value', 7],
    ['CHECK', { samplerd: 4.9, standardvalue: 5, resulttype: 1 }, 'samplerd', 4.9],
    ['REALTIME', { value: 3, flag: 'N' }, 'value', 3],
  ])('%s data plot the field the table shows first (%j)', (type, values, field, value) => {
    const trend = buildTrend([packet('2026-12-15 10:00:00', [item('COD', values)])], type)
    expect(trend.series[0]).toMatchObject({ field, values: [value] })
  })

  it('leaves gaps where a packet lacks the factor or a number, and drops a factor with no number at all', () => {
    const trend = buildTrend(
      [
        packet('2026-12-15 10:00:00', [item('COD', { rtd: 1 }), item('NH3N', { rtd: 'abc' })]),
        packet('2026-12-15 10:01:00', [item('NH3N', { rtd: null })]),
        packet('2026-12-15 10:02:00', [item('COD', { rtd: 3, flag: 'D' })]),
      ],
      'REALTIME',
    )
    expect(trend.series.map((s) => s.name)).toEqual(['化学需氧量（COD）'])
    expect(trend.series[0].values).toEqual([1, null, 3])
    expect(trend.series[0].flags.map((f) => f?.code ?? null)).toEqual([null, null, 'D'])
  })

  it('names a factor reported in two units "单位见数据"', () => {
    const trend = buildTrend(
      [
        packet('2026-12-15 10:00:00', [item('COD', { rtd: 1 })]),
        packet('2026-12-15 10:01:00', [item('COD', { rtd: 900 }, { units: { rtd: { symbol: 'µg/L', status: 'KNOWN' } } })]),
      ],
      'REALTIME',
    )
    expect(trend.series[0].unit).toBe('单位见数据')
  })

  it('skips packets without a readable time and reads legacy packets keyed by code', () => {
    const trend = buildTrend(
      [
        { dataTime: 'yesterday', factors: { w01018: { rtd: 5, flag: 'N' } } },
        { qnTime: '2026-12-15 10:00:00', factors: { w01018: { rtd: 6, flag: 'C' } } },
      ],
      'REALTIME',
    )
    expect(trend.times).toHaveLength(1)
    expect(trend.series[0]).toMatchObject({ key: 'w01018', values: [6], flaggedCount: 1 })
  })
})
