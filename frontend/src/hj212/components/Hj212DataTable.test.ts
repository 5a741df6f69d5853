import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Hj212DataTable from './Hj212DataTable.vue'

const mgL = { symbol: 'mg/L', status: 'KNOWN' }
const hourly = (n: number, extra: Record<string, unknown> = {}) => ({
  id: `p${n}`, mnNumber: 'M1', dataType: 'HOURLY', dataTime: `2024-05-01 0${n}:00:00`,
  factorItems: [
    { monitoringFactors: 'COD', sourceCode: 'w01018', factorName: '化学需氧量', metadataStatus: 'RESOLVED',
      values: { avg: 30 + n, min: 29, max: 33, flag: n === 2 ? 'D' : 'N', ...extra }, units: { avg: mgL, min: mgL, max: mgL } },
  ],
})

describe('Hj212DataTable', () => {
  it('renders grouped headers, one row per packet with flag tags, and opens a row detail on demand', async () => {
    const wrapper = mount(Hj212DataTable, { props: { packets: [hourly(1), hourly(2, { i12001: '3' })], dataType: 'HOURLY' } })
    await flushPromises()
    const heads = wrapper.findAll('thead tr')
    expect(heads[0].text()).toContain('化学需氧量（COD） · mg/L')
    expect(heads[1].findAll('th').map((th) => th.text())).toEqual(['平均值', '最大值', '最小值', '标记'])
    const rows = wrapper.findAll('tbody tr.hj212-dt__row')
    expect(rows.map((r) => r.find('.hj212-dt__time').text())).toEqual(['2024-05-01 01:00:00', '2024-05-01 02:00:00'])
    expect(rows[1].find('.el-tag').text()).toBe('故障')
    // only the row with fields beyond its cells can open, and its detail spans the whole table
    expect(rows[0].find('.hj212-dt__toggle').exists()).toBe(false)
    await rows[1].find('.hj212-dt__toggle').trigger('click')
    const detail = wrapper.find('tr.hj212-dt__detail-row td')
    expect(detail.attributes('colspan')).toBe('6')
    expect(detail.text()).toContain('i12001')
    await rows[1].find('.hj212-dt__toggle').trigger('click')
    expect(wrapper.find('tr.hj212-dt__detail-row').exists()).toBe(false)
  })

  it.each([
    [{ loading: false, emptyText: '暂无数据' }, '暂无数据'],
    [{ loading: true, emptyText: '暂无数据' }, '加载中…'],
    [{}, '暂无监测数据'],
  ])('without packets shows the empty text (%j)', async (props, text) => {
    const wrapper = mount(Hj212DataTable, { props: { packets: [], ...props } })
    await flushPromises()
    expect(wrapper.find('.hj212-dt__empty').text()).toBe(text)
    expect(wrapper.findAll('tbody tr')).toHaveLength(0)
  })
})
