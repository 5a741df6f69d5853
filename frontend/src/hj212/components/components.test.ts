import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import Hj212PacketSummary from './Hj212PacketSummary.vue'

const packet = {
  id: 'p1', mnNumber: 'M1', dataType: 'REALTIME', dataTime: '2024-05-01 08:00:00', createdAt: ' ', metadataIssues: [{ issue: 'x' }],
  factorItems: [
    { catalogKey: 'catalog:COD', monitoringFactors: 'COD', sourceCode: 'w01018', factorName: '化学需氧量', metadataStatus: 'RESOLVED',
      values: { rtd: 31.5, flag: 'n&&' }, units: { rtd: { symbol: 'mg/L', status: 'KNOWN' } } },
  ],
}

describe('packet summary', () => {
  it('shows times, the realtime mark, the metadata note and the factor with its unit and flag', async () => {
    const wrapper = mount(Hj212PacketSummary, { props: { packet, dataType: 'REALTIME' }, attachTo: document.body })
    await flushPromises()
    const text = wrapper.text()
    expect(text).toContain('实时监控')
    expect(text).toContain('数据时间：2024-05-01 08:00:00')
    expect(text).toContain('接收时间：未记录')
    expect(text).toContain('部分因子元数据不完整，请核对因子身份和单位。')
    expect(text).toContain('化学需氧量（COD） · mg/L')
    expect(text).toContain('31.5')
    expect(text).toContain('正常')
    wrapper.unmount()
  })

  it('shows dashes without a packet', async () => {
    const wrapper = mount(Hj212PacketSummary, { props: { packet: null, dataType: 'HOURLY', emptyText: '暂无实时数据' } })
    await flushPromises()
    expect(wrapper.text()).toContain('最新数据')
    expect(wrapper.text()).toContain('接收时间：—')
    wrapper.unmount()
  })
})
