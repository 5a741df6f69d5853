// Station, device and MN binding calls of the platform server.
import { http } from '@/http'
import type { HttpRequestOptions } from '@/http/types'
import { dataOf, type Envelope } from '@/http/envelope'
import { loadUnassignedDevices as loadFree } from './unassigned'

export type Loose = Record<string, unknown>


export function listOf(answer: unknown): Loose[] {
  const data = dataOf(answer)
  return Array.isArray(data) ? data.filter((x): x is Loose => !!x && typeof x === 'object') : []
}

const enc = encodeURIComponent

export const STATION_LIST_FAILED = '站点列表读取失败或返回格式异常，请重试'

// ---- stations

export function searchStations(params: Record<string, unknown>) {
  return http.get({ url: 'station-service/stations', params: { size: 10, sortBy: 'createTime', sortDir: 'desc', ...params } })
}

/** All stations as code and name; anything but code 200 with an array fails. */
export async function simpleStations(options: Partial<HttpRequestOptions> = {}): Promise<Loose[]> {
  const answer = (await http.get({ url: 'station-service/stations/simple', ...options })) as Envelope
  if (!answer || Number(answer.code) !== 200 || !Array.isArray(answer.data)) throw new Error(STATION_LIST_FAILED)
  return listOf(answer)
}

export async function stationDetail(stationCode: string): Promise<Loose> {
  return dataOf<Loose>(await http.get({ url: 'station-service/stations/details/' + enc(stationCode) })) ?? {}
}

export const createStation = (body: Loose) => http.post({ url: 'station-service/stations', data: body })
export const updateStation = (id: unknown, body: Loose) => http.put({ url: 'station-service/stations/' + enc(String(id)), data: body })
export const setStationStatus = (id: unknown, status: string) =>
  http.put({ url: 'station-service/stations/' + enc(String(id)) + '/status', data: { status } })
export const toggleStation = (id: unknown, enabled: boolean) =>
  http.put({ url: 'station-service/stations/' + enc(String(id)) + '/toggle-status', params: { enabled } })
export const deleteStation = (id: unknown) => http.delete({ url: 'station-service/stations/' + enc(String(id)) })
export const restoreStation = (id: unknown) => http.put({ url: 'station-service/stations/' + enc(String(id)) + '/restore' })

/** Assigns devices (by id or code); answers the number assigned. */
export async function assignDevices(stationCode: string, devices: (string | number)[]): Promise<number> {
  const answer = await http.post({ url: 'station-service/stations/' + enc(stationCode) + '/devices/batch', data: devices })
  const n = Number(dataOf<Loose>(answer)?.successCount)
  return Number.isFinite(n) ? n : 0
}

export const removeDevices = (stationCode: string, deviceCodes: string[]) =>
  http.delete({ url: 'station-service/stations/' + enc(stationCode) + '/devices/batch', data: deviceCodes })

// ---- devices

export async function stationDevices(stationCode: string, reagentReplacementOnly = false): Promise<Loose[]> {
  const params = reagentReplacementOnly ? { reagentReplacementOnly: true } : undefined
  return listOf(await http.get({ url: 'device-service/devices/station/' + enc(stationCode), params }))
}

export const searchDevices = (params: Record<string, unknown>) => http.get({ url: 'device-service/devices/search', params })
/** One quiet page of the devices matching a keyword (for the console-wide search). */
export async function findDevices(keyword: string, size: number, signal?: AbortSignal): Promise<Loose[]> {
  const data = dataOf<Loose>(
    await http.get({ url: 'device-service/devices/search', params: { keyword, page: 0, size }, showErrorMessage: false, retry: false, signal }),
  )
  const content = data && typeof data === 'object' ? (data as Loose).content : null
  return Array.isArray(content) ? content.filter((x): x is Loose => !!x && typeof x === 'object') : []
}

export function unassignedDevices(station: { stationCode?: unknown; orgCode?: unknown } | null, deviceType?: string) {
  return loadFree((params) => http.get({ url: 'device-service/devices/search', params }), station, deviceType)
}

export async function deviceById(id: string | number): Promise<Loose> {
  return dataOf<Loose>(await http.get({ url: 'device-service/devices/' + enc(String(id)) })) ?? {}
}
export async function deviceByCode(code: string): Promise<Loose> {
  return dataOf<Loose>(await http.get({ url: 'device-service/devices/code/' + enc(code) })) ?? {}
}
export const createDevice = (body: Loose) => http.post({ url: 'device-service/devices', data: body })
export const updateDevice = (id: unknown, body: Loose) => http.put({ url: 'device-service/devices/' + enc(String(id)), data: body })
export const deleteDevice = (id: unknown) => http.delete({ url: 'device-service/devices/' + enc(String(id)) })
export async function deviceCodeTaken(deviceCode: string): Promise<boolean> {
  const data = dataOf<unknown>(await http.get({ url: 'device-service/devices/check-code', params: { deviceCode } }))
  return data === true || (typeof data === 'object' && data !== null && (data as Loose).exists === true)
}
export async function deviceFactors(deviceCode: string): Promise<Loose[]> {
  return listOf(await http.get({ url: 'device-service/param-instances/device/' + enc(deviceCode) + '/factors', showErrorMessage: false }))
}
export async function rangeCompliance(id: string | number): Promise<Loose> {
  return dataOf<Loose>(await http.get({ url: 'device-service/devices/range-compliance/' + enc(String(id)), showErrorMessage: false })) ?? {}
}

/** Generates the device's QR image and answers its address. */
export async function deviceQrCode(deviceCode: string): Promise<string> {
  const data = dataOf<unknown>(await http.post({ url: 'qrcode-service/device-service/devices/code/' + enc(deviceCode) }))
  const url = typeof data === 'string' ? data : data && typeof data === 'object' ? (data as Loose).qrcodeUrl : ''
  if (typeof url !== 'string' || !url) throw new Error('生成失败')
  return url
}

// ---- MN bindings (hj212-service)

const H = 'hj212-service/station-mn-binding'

export async function allBindings(options: Partial<HttpRequestOptions> = {}): Promise<Loose[]> {
  return listOf(await http.get({ url: H + '/all', ...options }))
}
export async function stationBindings(stationCode: string): Promise<Loose[]> {
  return listOf(await http.get({ url: H + '/station/' + enc(stationCode) + '/bindings' }))
}
export const createBinding = (body: Loose) => http.post({ url: H + '/create', data: body })
export const updateBinding = (mn: string, body: Loose) => http.put({ url: H + '/mn/' + enc(mn), data: body })
export const unbindMn = (mn: string) => http.delete({ url: H + '/mn/' + enc(mn) + '/unbind' })
export const deleteMn = (mn: string) => http.delete({ url: H + '/mn/' + enc(mn) })
export async function assignmentOptions(mn: string): Promise<unknown> {
  return dataOf(await http.get({ url: H + '/mn/' + enc(mn) + '/assignment-options', showErrorMessage: false }))
}
export const assignMn = (mn: string, stationCode: string, version: number) =>
  http.post({ url: H + '/mn/' + enc(mn) + '/assign', data: { stationCode, version }, showErrorMessage: false })

/** Per-MN access records; anything but an array is an error. */
export async function connectionTests(): Promise<Loose[]> {
  const data = dataOf(await http.get({ url: 'hj212-service/connection-tests' }))
  if (!Array.isArray(data)) throw new Error('接入状态响应格式异常')
  return listOf(data)
}
export async function latestRealtime(mnNumber: string): Promise<Loose[]> {
  return listOf(await http.get({ url: 'hj212-service/latest-realtime', params: { mnNumber } }))
}
export async function instruments(): Promise<Loose[]> {
  return listOf(await http.get({ url: 'hj212-service/instruments' }))
}
export async function deviceInventory(): Promise<Loose[]> {
  return listOf(await http.get({ url: 'hj212-service/device-inventory' }))
}
export async function provisioningApplications(status: string): Promise<Loose[]> {
  return listOf(await http.get({ url: 'hj212-service/device-provisioning', params: status ? { status } : undefined }))
}
export const submitProvisioning = (body: Loose) =>
  http.post({ url: 'hj212-service/device-provisioning', data: body, showErrorMessage: false })

/** Active enterprises of a platform; a failure gives an empty list. */
export async function activeEnterprises(platformCode: string): Promise<Loose[]> {
  try {
    return listOf(
      await http.get({ url: 'auth-service/organizations/' + enc(platformCode) + '/enterprises/active', showErrorMessage: false }),
    )
  } catch (error) {
    console.warn('[MN管理] 排污单位列表加载失败', error)
    return []
  }
}
/** The device parameters of one monitoring factor keyed by their purpose (e.g. AUTO_CALIBRATION_TIME). */
export async function devicePurposeMap(deviceCode: string, monitoringFactor: string): Promise<Loose> {
  const data = dataOf<unknown>(await http.get({ url: 'device-service/param-instances/device/' + enc(deviceCode) + '/purpose-map', params: { monitoringFactor }, showErrorMessage: false }))
  return data && typeof data === 'object' && !Array.isArray(data) ? (data as Loose) : {}
}
