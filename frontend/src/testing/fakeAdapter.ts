import { AxiosError, AxiosHeaders, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'

export interface FakeReply {
  status?: number
  data?: unknown
  headers?: Record<string, string>
  /** Fail without a response: 'network', 'timeout' or 'cancel'. */
  fail?: 'network' | 'timeout' | 'cancel'
}

export type FakeHandler = (config: InternalAxiosRequestConfig, index: number) => FakeReply | Promise<FakeReply>

/** An axios adapter answering from a handler, settling like the real adapters do. */
export function fakeAdapter(handler: FakeHandler): AxiosAdapter & { calls: InternalAxiosRequestConfig[] } {
  const calls: InternalAxiosRequestConfig[] = []
  const adapter = (async (config: InternalAxiosRequestConfig) => {
    calls.push(config)
    const reply = await handler(config, calls.length - 1)
    if (reply.fail === 'network') throw new AxiosError('Network Error', AxiosError.ERR_NETWORK, config, {})
    if (reply.fail === 'timeout') throw new AxiosError('timeout', AxiosError.ECONNABORTED, config, {})
    if (reply.fail === 'cancel') throw new AxiosError('canceled', AxiosError.ERR_CANCELED, config, {})
    const headers = new AxiosHeaders({ 'content-type': 'application/json', ...(reply.headers ?? {}) })
    const status = reply.status ?? 200
    const raw = reply.data === undefined ? '' : typeof reply.data === 'string' ? reply.data : JSON.stringify(reply.data)
    // axios itself runs transformResponse on what the adapter returns
    const data: unknown = raw
    const response = { data, status, statusText: String(status), headers, config, request: {} }
    if (status >= 200 && status < 300) return response
    throw new AxiosError('Request failed with status code ' + status, AxiosError.ERR_BAD_RESPONSE, config, {}, response)
  }) as AxiosAdapter & { calls: InternalAxiosRequestConfig[] }
  adapter.calls = calls
  return adapter
}
