import { describe, expect, it } from 'vitest'
import { clampPage, emptyFilters, filterBindings, rowButtons, summaryFigures } from './mnBindings'
import { ownershipView } from './mnOwnership'

const rows = [
  { mnNumber: 'MN01', stationCode: 'S1', stationName: '长芦总排口', isOnline: true, ownership: { status: 'CONFIRMED', enterpriseCode: 'ENT-A', enterpriseName: '甲公司' } },
  { mnNumber: 'MN02', stationCode: '', stationName: '', isOnline: false, ownership: { status: 'pending?', registeredOrgCode: 'ENT-B' } },
  { mnNumber: 'xy03', stationCode: 'S3', stationName: '雨水排口', isOnline: false, ownership: { status: 'CONFLICT', enterpriseCode: 'ENT-C' } },
]

describe('MN list', () => {
  it('filters by keyword over MN, station and enterprise, with the registered organisation as fallback code', () => {
    const k = (keyword: string) => filterBindings(rows, { ...emptyFilters(), keyword }).map((r) => r.mnNumber)
    expect(k('XY')).toEqual(['xy03'])
    expect(k('甲公司')).toEqual(['MN01'])
    expect(k('ent-b')).toEqual(['MN02'])
    expect(k('ent-c')).toEqual(['xy03'])
    expect(k('s1')).toEqual(['MN01'])
  })

  it('combines binding, online and ownership filters', () => {
    expect(filterBindings(rows, { ...emptyFilters(), binding: 'bound', online: 'offline' }).map((r) => r.mnNumber)).toEqual(['xy03'])
    expect(filterBindings(rows, { ...emptyFilters(), binding: 'unbound' }).map((r) => r.mnNumber)).toEqual(['MN02'])
    // an unknown status counts as UNVERIFIED
    expect(filterBindings(rows, { ...emptyFilters(), ownership: 'UNVERIFIED' }).map((r) => r.mnNumber)).toEqual(['MN02'])
  })

  it('counts the figures on the whole list', () => {
    expect(summaryFigures(rows)).toEqual({ total: 3, bound: 2, pending: 1, online: 1 })
  })

  it('offers the row actions by state', () => {
    const labels = (row: Record<string, unknown>) => rowButtons(row).map((b) => b.label)
    expect(labels({ stationCode: 'S1', isEnabled: true })).toEqual(['实时数据', '停用 MN', '换绑', '解绑', '删除'])
    expect(labels({ stationCode: 'S1', isEnabled: 0 })).toEqual(['实时数据', '启用 MN', '换绑', '解绑', '删除'])
    expect(labels({ stationCode: '', canAssign: true })).toEqual(['分配站点', '停用 MN', '编辑登记', '删除'])
    expect(labels({ stationCode: '' })).toEqual(['停用 MN', '绑定', '删除'])
    expect(labels({ stationCode: '', canAssign: true, assignmentOnly: true })).toEqual(['分配站点'])
    expect(labels({ stationCode: 'S1', assignmentOnly: true })).toEqual([])
  })

  it('clamps the page after a reload', () => {
    expect(clampPage(5, 41, 20)).toBe(3)
    expect(clampPage(2, 0, 20)).toBe(1)
  })
})

describe('ownership cell', () => {
  it.each([
    [{ enterpriseCode: 'E1', enterpriseName: '甲公司', status: 'CONFIRMED', registeredOrgCode: 'R' }, '甲公司', '归属已确认', 'success', ''],
    [{ enterpriseCode: 'E1', status: 'PENDING', registeredOrgCode: 'R' }, '企业名称暂不可用', '归属待确认', 'warning', 'R'],
    [{ status: 'CONFLICT' }, '尚未确认', '归属不一致', 'danger', ''],
    [null, '尚未确认', '暂无法核验', 'info', ''],
  ])('%j', (own, enterprise, label, tone, registered) => {
    const v = ownershipView(own)
    expect([v.enterpriseText, v.status.label, v.status.tone, v.registeredOrgCode]).toEqual([enterprise, label, tone, registered])
  })

  it('adds relation and station tags', () => {
    const v = ownershipView({ status: 'CONFIRMED', relationStatus: 'CONFLICT', stationStatus: 'INVALID_ASSOCIATION' })
    expect(v.extra).toEqual([
      { label: '关联资料需核对', tone: 'danger', tip: '关联资料待核对' },
      { label: '站点关联失效', tone: 'danger' },
    ])
    expect(ownershipView({ relationStatus: 'UNKNOWN', relationReason: '无合同', stationStatus: 'PENDING_ASSOCIATION' }).extra).toEqual([
      { label: '关联暂无法核验', tone: 'info', tip: '无合同' },
      { label: '待关联运维站点', tone: 'warning' },
    ])
    expect(ownershipView({ relationStatus: 'CONSISTENT' }).extra).toEqual([])
    expect(ownershipView({}).status.tip).toBe('暂未取得归属核验结果，请刷新重试')
  })
})
