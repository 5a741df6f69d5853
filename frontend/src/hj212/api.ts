// Calls of the HJ 212 pages to the platform's hj212-service (and the few others they need).
import { http } from '@/http'
import type { HttpRequestOptions } from '@/http/types'
import { dataOf } from '@/http/envelope'
import { simpleStations } from '@/stations/api'

type Loose = Record<string, unknown>

const H = 'hj212-service'

/** The `data` of an answer once it arrives. */
const dataWhenDone = async <T = unknown>(answer: Promise<unknown>): Promise<T> => dataOf<T>(await answer)

const get = <T = unknown>(url: string, params?: Loose, extra: Partial<HttpRequestOptions> = {}) =>
  dataWhenDone<T>(http.get({ url, params, ...extra }))

const asArray = <T = Loose>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : [])

export const hj212Api = {
  // ---- bindings and data
  bindings: async () => asArray(await get(`${H}/station-mn-binding/all`)),
  bindingStations: async () => asArray(await get(`${H}/station-mn-binding/stations`)),
  stationBindings: async (stationCode: string) =>
    asArray(await get(`${H}/station-mn-binding/station/${encodeURIComponent(stationCode)}/bindings`)),
  /** The page shows its own failure text, so the client stays quiet. */
  timeRangeData: (params: Loose) => get<Loose>(`${H}/time-range-data`, params, { showErrorMessage: false }),
  originalMonitoring: (params: Loose) => get<Loose>(`${H}/original-monitoring`, params),
  rawMessages: (params: Loose) => get<Loose>(`${H}/raw-messages`, params),
  latestRealtime: async (mnNumber: string, systemType?: string) =>
    asArray(await get(`${H}/latest-realtime`, systemType ? { mnNumber, systemType } : { mnNumber })),
  factorTimeseries: async (params: Loose) => asArray(await get(`${H}/factor-timeseries`, { limit: 100, ...params })),

  // ---- export
  createExport: (body: Loose) => dataWhenDone(http.post({ url: `${H}/exports`, data: body, retry: false })),
  exportJobs: async () => asArray(await get(`${H}/exports`, undefined, { showErrorMessage: false })),
  downloadExport: (id: string | number, signal?: AbortSignal) =>
    http.getBlob({ url: `${H}/exports/${encodeURIComponent(String(id))}/download`, timeout: 0, signal }),
  deleteExport: (id: string | number) => dataWhenDone(http.delete({ url: `${H}/exports/${encodeURIComponent(String(id))}`, retry: false })),

  // ---- quick commands
  quickCommands: async () => asArray(await get(`${H}/quick-commands`)),
  executeCommand: (body: Loose) =>
    dataWhenDone<Loose>(http.post({ url: `${H}/quick-commands/execute`, data: body, retry: false, showErrorMessage: false })),
  commandStatus: (qn: string) => get<Loose>(`${H}/quick-commands/status`, { qn }, { showErrorMessage: false }),

  // ---- alerts
  activeAlerts: async () => {
    const data = await get(`${H}/alerts/records/active`, undefined, { showErrorMessage: false, retry: false })
    if (!Array.isArray(data)) throw new Error('告警列表响应格式错误')
    return data as Loose[]
  },
  alertHistory: (params: Loose) => get<Loose>(`${H}/alerts/records/history`, params, { showErrorMessage: false, retry: false }),
  alert: (id: string) => get<Loose>(`${H}/alerts/records/${encodeURIComponent(id)}`),
  acknowledge: (id: string | number, note: string) =>
    dataWhenDone(http.post({ url: `${H}/alerts/records/${encodeURIComponent(String(id))}/acknowledge`, data: { note } })),
  resolve: (id: string | number) => dataWhenDone(http.post({ url: `${H}/alerts/records/${encodeURIComponent(String(id))}/resolve`, data: {} })),
  rules: async () => asArray(await get(`${H}/alerts/rules`)),
  createRule: (rule: Loose) => dataWhenDone(http.post({ url: `${H}/alerts/rules`, data: rule })),
  updateRule: (id: string | number, rule: Loose) => dataWhenDone(http.put({ url: `${H}/alerts/rules/${encodeURIComponent(String(id))}`, data: rule })),
  deleteRule: (id: string | number) => dataWhenDone(http.delete({ url: `${H}/alerts/rules/${encodeURIComponent(String(id))}` })),
  recipients: async (ruleId: string | number) => asArray(await get(`${H}/alerts/rules/${encodeURIComponent(String(ruleId))}/recipients`)),
  addRecipient: (ruleId: string | number, body: Loose) =>
    dataWhenDone(http.post({ url: `${H}/alerts/rules/${encodeURIComponent(String(ruleId))}/recipients`, data: body })),
  deleteRecipient: (id: string | number) => dataWhenDone(http.delete({ url: `${H}/alerts/recipients/${encodeURIComponent(String(id))}` })),
  recipientStatus: (id: string | number, isEnabled: boolean) =>
    dataWhenDone(http.put({ url: `${H}/alerts/recipients/${encodeURIComponent(String(id))}/status`, data: { isEnabled, updatedBy: '系统管理员' } })),
  stationSwitch: (stationCode: string, enabled: boolean) =>
    dataWhenDone(http.put({ url: `${H}/alerts/stations/${encodeURIComponent(stationCode)}/switch`, data: { enabled } })),
  connectionTests: async () => {
    const data = await get(`${H}/connection-tests`)
    if (!Array.isArray(data)) throw new Error('接入记录响应格式错误')
    return data as Loose[]
  },
  notificationChannels: async (): Promise<string[]> => {
    try {
      const data = await get('auth-service/notification/channels', undefined, { showErrorMessage: false })
      const list = asArray<unknown>(data)
        .map((c) => (typeof c === 'string' ? c : c && typeof c === 'object' ? String((c as Loose).channel ?? (c as Loose).code ?? '') : ''))
        .filter(Boolean)
      return list.length ? list : ['SYSTEM']
    } catch {
      return ['SYSTEM']
    }
  },
  /** Checked like every other station list: code 200 with an array, else its message. */
  simpleStations: () => simpleStations({ showErrorMessage: false }),
  stationDevices: async (stationCode: string) => asArray(await get(`device-service/devices/station/${encodeURIComponent(stationCode)}`)),
  deviceFactors: async (deviceCode: string) =>
    asArray(await get(`device-service/param-instances/device/${encodeURIComponent(deviceCode)}/factors`)),
}
