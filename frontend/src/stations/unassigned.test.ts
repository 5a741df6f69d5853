import { describe, expect, it } from 'vitest'
import { loadUnassignedDevices, UNASSIGNED_MAX_PAGES, type DeviceSearch } from './unassigned'

const station = { stationCode: 'ST-1', orgCode: 'ENT-1' }

function pages(total: number, make: (i: number) => Record<string, unknown>): DeviceSearch & { calls: Parameters<DeviceSearch>[0][] } {
  const calls: Parameters<DeviceSearch>[0][] = []
  const search = (async (params) => {
    calls.push(params)
    const content = []
    for (let i = params.page * params.size; i < Math.min(total, (params.page + 1) * params.size); i++) content.push(make(i))
    return { code: 200, data: { content, totalElements: total } }
  }) as DeviceSearch & { calls: typeof calls }
  search.calls = calls
  return search
}

describe('unassigned devices of a station', () => {
  it('pages 100 at a time until the pages cover the total, keeping only free devices of the organisation', async () => {
    const search = pages(230, (i) => ({ id: i, orgCode: i % 10 === 0 ? 'ENT-2' : 'ENT-1', stationCode: i % 7 === 0 ? 'ST-9' : '' }))
    const devices = await loadUnassignedDevices(search, station, 'wastewater')
    expect(search.calls.map((c) => c.page)).toEqual([0, 1, 2])
    expect(search.calls[0]).toEqual({ page: 0, size: 100, unassigned: true, orgCode: 'ENT-1', deviceType: 'WATER' })
    const expected = Array.from({ length: 230 }, (_, i) => i).filter((i) => i % 10 !== 0 && i % 7 !== 0)
    expect(devices.map((d) => d.id)).toEqual(expected)
  })

  it('stops at an empty page when no total is given', async () => {
    const calls: number[] = []
    const search: DeviceSearch = async ({ page }) => {
      calls.push(page)
      return page < 2 ? [{ id: page, orgCode: 'ENT-1' }] : []
    }
    expect((await loadUnassignedDevices(search, station)).map((d) => d.id)).toEqual([0, 1])
    expect(calls).toEqual([0, 1, 2])
  })

  it('needs a station with an organisation', async () => {
    const search = pages(0, () => ({}))
    await expect(loadUnassignedDevices(search, null)).rejects.toThrow('请选择目标站点')
    await expect(loadUnassignedDevices(search, { stationCode: 'ST-1', orgCode: ' ' })).rejects.toThrow('站点缺少所属排污单位，无法分配设备')
    expect(search.calls).toHaveLength(0)
  })

  it('gives up after 1000 pages', async () => {
    let calls = 0
    const search: DeviceSearch = async () => {
      calls++
      return { content: [{ orgCode: 'ENT-1' }] }
    }
    await expect(loadUnassignedDevices(search, station)).rejects.toThrow('设备数量过多，请缩小查询范围')
    expect(calls).toBe(UNASSIGNED_MAX_PAGES)
  })
})
