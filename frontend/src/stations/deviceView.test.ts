import { describe, expect, it } from 'vitest'
import { complianceView, deviceFields, stationFit } from './deviceView'
import { deviceStatusView, stationStatusView } from './vocabulary'

describe('status vocabulary', () => {
  it.each([
    [deviceStatusView, 'RUNNING', '运行', 'success'],
    [deviceStatusView, 'running', '运行', 'success'],
    [deviceStatusView, 'FAULT', '故障', 'danger'],
    [deviceStatusView, 'STOPPED', '停机', 'info'],
    [deviceStatusView, 'MAINTENANCE', '维保', 'warning'],
    [deviceStatusView, 'WEIRD', 'WEIRD', 'info'],
    [deviceStatusView, null, '—', 'info'],
    [stationStatusView, 'ACTIVE', '启用', 'success'],
    [stationStatusView, 'INACTIVE', '停用', 'info'],
    [stationStatusView, 'MAINTENANCE', '维护中', 'warning'],
    [stationStatusView, ' ', '—', 'info'],
  ])('%#: %s reads as %s (%s)', (view, value, label, tone) => {
    expect(view(value)).toEqual({ label, tone })
  })
})

describe('device detail', () => {
  it('labels the descriptive fields and leaves out the unlabelled ones', () => {
    const fields = deviceFields({ id: 4, model: 'CODmax', manufacturer: '哈希', serialNumber: 'SN1', status: 'FAULT', installDate: '2024-01-02', stationCode: 'S1', extra: 'x' })
    expect(fields).toEqual([
      { label: '型号', value: 'CODmax' },
      { label: '生产厂家', value: '哈希' },
      { label: '出厂编号', value: 'SN1' },
      { label: '安装日期', value: '2024-01-02' },
    ])
    expect(deviceFields({}).map((f) => f.value)).toEqual(['—', '—', '—', '—'])
  })

  it.each([
    [{ deviceId: 1, compliant: true, checkedFactors: 3, issues: [] }, { label: '量程符合', tone: 'success', summary: '已核对 3 个监测因子的量程', issues: [] }],
    [{ compliant: true, checkedFactors: 0, issues: [] }, { label: '量程符合', tone: 'success', summary: '该设备未配置需核对量程的监测因子', issues: [] }],
    [{ compliant: false, checkedFactors: 2, issues: ['COD 量程上限 500 低于排放限值'] }, { label: '量程不符合', tone: 'danger', summary: '已核对 2 个监测因子的量程', issues: ['COD 量程上限 500 低于排放限值'] }],
    [{ compliant: false, issues: [] }, { label: '量程不符合', tone: 'danger', summary: '', issues: ['服务未给出不符合的原因'] }],
  ])('range check %#', (check, view) => {
    expect(complianceView(check)).toEqual(view)
  })

  it.each([[null], [{}], [{ compliant: 'yes' }]])('shows no verdict for %j', (check) => {
    expect(complianceView(check as never)).toBeNull()
  })

  it.each([
    ['WATER', 'WATER', true],
    ['WATER', 'WASTEWATER_TREATMENT', false],
    ['AIR_SAMPLER', 'COMPREHENSIVE', true],
  ])('%s at a %s station fits: %s', (device, station, fits) => {
    const view = stationFit(device, station)!
    expect(view.fits).toBe(fits)
    expect(view.text).toEqual(fits ? '设备类型与站点类型匹配' : expect.stringMatching(/污水处理站|不兼容/))
  })

  it('has nothing to say without the station type', () => {
    expect(stationFit('WATER', '')).toBeNull()
  })
})
