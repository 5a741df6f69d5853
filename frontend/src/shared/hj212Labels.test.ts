import { describe, expect, it } from 'vitest'
import { channelLabel, protocolLabel, systemTypeLabel } from './hj212Labels'

describe('HJ 212 code labels', () => {
  it.each([
    ['32', '32 · 地表水体环境污染源'],
    [31, '31 · 大气环境污染源'],
    ['91', '91 · 系统交互'],
    ['99', '99'],
    ['', '—'],
    [null, '—'],
  ])('system type %j reads %s', (value, label) => {
    expect(systemTypeLabel(value)).toBe(label)
  })

  it.each([
    ['HJ212_2025', 'HJ 212-2025'],
    ['HJ212-2017', 'HJ 212-2017'],
    ['HJ212_2005', ''],
    [undefined, ''],
  ])('protocol %j reads %j', (value, label) => {
    expect(protocolLabel(value)).toBe(label)
  })

  it.each([
    ['factor:w01018', '监测因子 w01018'],
    ['unit:sampler', '设备单元 · 采样器'],
    ['unit:pump', '设备单元 · pump'],
    ['other', 'other'],
    ['', '—'],
  ])('channel %j reads %s', (value, label) => {
    expect(channelLabel(value)).toBe(label)
  })
})
