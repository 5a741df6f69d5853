import { describe, expect, it } from 'vitest'
import { cleanEntityName, readEntityRecord } from './names'

describe('name cleaning', () => {
  it.each([
    [undefined, 'S1', ''],
    [42, 'S1', ''],
    ['  ', 'S1', ''],
    ['-', 'S1', ''],
    ['—', 'S1', ''],
    ['未知', 'S1', ''],
    ['未关联', 'S1', ''],
    ['未绑定站点', 'S1', ''],
    [' S1 ', 'S1', ''],
    ['未识别组织 ORG9', 'S1', ''],
    ['站点名称暂不可用', 'S1', ''],
    ['正在加载名称…', 'S1', ''],
    ['正在加载站点名称', 'S1', ''],
    ['正在加载', 'S1', '正在加载'],
    ['  东湖站  ', 'S1', '东湖站'],
    ['东湖站（S1）', 'S1', '东湖站'],
    ['东湖站 (S1)', 'S1', '东湖站'],
    ['东湖站（S2）', 'S1', '东湖站（S2）'],
    ['（S1）', 'S1', ''],
    ['S1(S1)', 'S1', ''],
    ['东湖站（12）', 12, '东湖站'],
    ['东湖站', '', '东湖站'],
  ])('%j with code %j gives %j', (value, code, expected) => {
    expect(cleanEntityName(value, code)).toBe(expected)
  })
})

describe('reading records', () => {
  it('takes the first clean name among the code field’s name fields', () => {
    expect(readEntityRecord({ stationCode: ' S1 ', stationName: '站点名称暂不可用', stationDisplayName: '东湖站（S1）' })).toEqual({
      kind: 'station',
      code: 'S1',
      name: '东湖站',
    })
  })

  it.each([
    ['accessStationCode', { accessStationCode: 'A', accessStationName: '-', stationName: '西站' }, 'station', '西站'],
    ['usedByStation', { usedByStation: 'U', usedByStationName: '用站' }, 'station', '用站'],
    ['orgCode', { orgCode: 'O', orgName: '', enterpriseName: '甲公司' }, 'organization', '甲公司'],
    ['operatorCode', { operatorCode: 'P', operatorOrgName: '运维乙' }, 'organization', '运维乙'],
    ['targetOrg', { targetOrg: 'T', targetOrgName: '丙' }, 'organization', '丙'],
    ['customerCode', { customerCode: 'C', customerName: '丁' }, 'organization', '丁'],
    ['ownerStationCode', { ownerStationCode: 'W', ownerStationName: '戊站' }, 'station', '戊站'],
  ])('%s', (field, record, kind, name) => {
    expect(readEntityRecord(record, field)).toMatchObject({ kind, name })
  })

  it('copes with a missing record', () => {
    expect(readEntityRecord(null, 'orgCode')).toEqual({ kind: 'organization', code: '', name: '' })
  })
})
