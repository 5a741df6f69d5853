import { describe, expect, it } from 'vitest'
import { deviceHits, ENTITY_HITS_PER_KIND, matchRank, mnHits, openableHits, stationHits } from './entitySearch'

const STATIONS = [
  { stationCode: 'ST-JS-00015', stationName: '江北二期排口' },
  { stationCode: 'ST-JS-0002', stationName: '长芦化工园区总排口' },
  { stationCode: 'ST-JS-0001', stationName: '江北污水处理厂出口' },
  { stationCode: 'ST-JS-0010', stationName: '北郊水质站' },
  { stationCode: '', stationName: '无编码站点' },
]

describe('matchRank', () => {
  it.each([
    [['ST-JS-0001'], 'st-js-0001', 0],
    [['ST-JS-0001'], 'ST-JS', 1],
    [['江北污水处理厂出口'], '污水', 2],
    [['江北污水处理厂出口', 'ST-JS-0001'], 'st-js-0001', 0],
    [['江北污水处理厂出口'], '南京', null],
    [['江北污水处理厂出口'], '   ', null],
    [[''], 'a', null],
  ])('%j against %j gives %s', (texts, query, rank) => {
    expect(matchRank(texts, query)).toBe(rank)
  })
})

describe('stationHits', () => {
  it('finds by name and by code, an exact code first, and opens the station detail', () => {
    expect(stationHits(STATIONS, 'st-js-0001').map((h) => h.detail)).toEqual(['ST-JS-0001', 'ST-JS-00015'])
    const [hit] = stationHits(STATIONS, '长芦')
    expect(hit).toEqual({
      kind: 'station',
      kindLabel: '站点',
      title: '长芦化工园区总排口',
      detail: 'ST-JS-0002',
      path: '/station/detail',
      query: { stationCode: 'ST-JS-0002' },
    })
  })

  it('leaves out a station without a code (it could not be opened) and finds nothing for a blank query', () => {
    expect(stationHits(STATIONS, '无编码')).toEqual([])
    expect(stationHits(STATIONS, ' ')).toEqual([])
  })

  it('keeps the list short', () => {
    const many = Array.from({ length: 20 }, (_, i) => ({ stationCode: `S${i}`, stationName: `站点${i}` }))
    expect(stationHits(many, '站点')).toHaveLength(ENTITY_HITS_PER_KIND)
  })
})

describe('mnHits', () => {
  const BINDINGS = [
    { mnNumber: '32011600000001', stationCode: 'ST-JS-0001', stationName: '江北污水处理厂出口' },
    { mnNumber: '32011600000009', stationCode: '', stationName: '' },
  ]
  it.each([
    ['an MN prefix', '3201160000000', ['32011600000001', '32011600000009']],
    ['the whole MN first', '32011600000009', ['32011600000009']],
    ['the bound station', '江北', ['32011600000001']],
  ])('finds by %s', (_name, query, mns) => {
    expect(mnHits(BINDINGS, query).map((h) => h.title)).toEqual(mns)
  })

  it('opens the monitoring data of the MN and names an unbound one', () => {
    const [hit] = mnHits(BINDINGS, '32011600000009')
    expect(hit).toMatchObject({ detail: '未绑定站点', path: '/hj212/history', query: { mnNumber: '32011600000009' } })
  })
})

describe('deviceHits', () => {
  const DEVICES = [
    { id: 7, deviceCode: 'DEV-COD-01', deviceName: 'COD 分析仪', stationName: '江北污水处理厂出口', serialNumber: 'SN7' },
    { id: 8, deviceCode: 'DEV-SN7', deviceName: '氨氮分析仪' },
    { id: 9, deviceCode: 'DEV-X', deviceName: '采样器', model: 'AS-950' },
  ]
  it('puts an exact code or serial number first and keeps what the server matched elsewhere last', () => {
    expect(deviceHits(DEVICES, 'sn7').map((h) => h.query.id)).toEqual(['7', '8', '9'])
    expect(deviceHits(DEVICES, 'DEV-X').map((h) => h.query.id)).toEqual(['9', '7', '8'])
  })

  it('opens the device detail with its id and code', () => {
    expect(deviceHits(DEVICES, 'COD')[0]).toMatchObject({
      title: 'COD 分析仪',
      detail: 'DEV-COD-01 · 江北污水处理厂出口',
      path: '/station/device/detail',
      query: { id: '7', deviceCode: 'DEV-COD-01' },
    })
  })
})

describe('openableHits', () => {
  it('leaves out the kinds whose page the user does not have', () => {
    const hits = [...stationHits(STATIONS, '长芦'), ...mnHits([{ mnNumber: '1', stationName: '长芦' }], '长芦')]
    expect(openableHits(hits, (path) => path !== '/station/detail').map((h) => h.kind)).toEqual(['mn'])
  })
})
