import { normalizeDeviceType } from './vocabulary'

type Loose = Record<string, unknown>

export const UNASSIGNED_PAGE_SIZE = 100
export const UNASSIGNED_MAX_PAGES = 1000

export class UnassignedDevicesError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'UnassignedDevicesError'
  }
}

/** One page of `device-service/devices/search`, as the caller's HTTP GET returns it (envelope or bare page). */
export type DeviceSearch = (params: {
  page: number
  size: number
  unassigned: true
  orgCode: string
  deviceType?: string
}) => Promise<unknown>

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : v === null || v === undefined ? '' : String(v).trim())

function pageData(answer: unknown): { content: Loose[]; total: number | undefined } {
  const body = answer && typeof answer === 'object' ? (answer as Loose) : {}
  const data = 'code' in body && 'data' in body ? body.data : body
  const page = data && typeof data === 'object' ? (data as Loose) : {}
  const list = Array.isArray(data) ? data : Array.isArray(page.content) ? page.content : Array.isArray(page.records) ? page.records : []
  const total = [page.totalElements, page.total, page.totalCount].find((t) => typeof t === 'number') as number | undefined
  return { content: list.filter((x): x is Loose => !!x && typeof x === 'object'), total }
}

/**
 * Devices of the station's organisation that belong to no station yet, read
 * 100 at a time until an empty page or until the pages cover the total.
 */
export async function loadUnassignedDevices(
  search: DeviceSearch,
  station: { stationCode?: unknown; orgCode?: unknown } | null | undefined,
  deviceType?: string,
): Promise<Loose[]> {
  if (!station || !text(station.stationCode)) throw new UnassignedDevicesError('请选择目标站点')
  const orgCode = text(station.orgCode)
  if (!orgCode) throw new UnassignedDevicesError('站点缺少所属排污单位，无法分配设备')
  const type = deviceType ? normalizeDeviceType(deviceType) : ''
  const kept: Loose[] = []
  for (let page = 0; ; page++) {
    if (page >= UNASSIGNED_MAX_PAGES) throw new UnassignedDevicesError('设备数量过多，请缩小查询范围')
    const params: Parameters<DeviceSearch>[0] = { page, size: UNASSIGNED_PAGE_SIZE, unassigned: true, orgCode }
    if (type) params.deviceType = type
    const { content, total } = pageData(await search(params))
    if (content.length === 0) break
    for (const device of content) {
      if (text(device.stationCode)) continue
      if (text(device.orgCode) !== orgCode) continue
      kept.push(device)
    }
    if (total !== undefined && (page + 1) * UNASSIGNED_PAGE_SIZE >= total) break
  }
  return kept
}
