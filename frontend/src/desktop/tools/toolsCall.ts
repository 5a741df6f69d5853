import type { FetchFn } from '../desktopCall'

/** A `/desktop/*` call of the tools panel: GET without a body, JSON POST with one. */
export async function toolsCall<T = unknown>(
  fetchFn: FetchFn,
  endpoint: string,
  body?: unknown,
  signal?: AbortSignal,
): Promise<T> {
  const headers: Record<string, string> = { 'X-Desktop-Request': '1' }
  const init: RequestInit = { method: body === undefined ? 'GET' : 'POST', headers, signal }
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json'
    init.body = JSON.stringify(body)
  }
  let response: Response
  try {
    response = await fetchFn('/desktop/' + endpoint, init)
  } catch (error) {
    if ((error as { name?: unknown })?.name === 'AbortError') throw error
    // the page's own network text ("Failed to fetch") tells the user nothing
    throw new Error('本机请求失败')
  }
  let envelope: { code?: unknown; data?: unknown; message?: unknown } | null = null
  try {
    envelope = await response.json()
  } catch {
    envelope = null
  }
  if (!response.ok || !envelope || envelope.code !== 200) {
    const message = typeof envelope?.message === 'string' && envelope.message ? envelope.message : '本机请求失败'
    throw new Error(message)
  }
  return envelope.data as T
}

function pad(n: number): string {
  return String(n).padStart(2, '0')
}

/** Log time as "YYYY-MM-DD HH:mm:ss" in local time, "—" when absent or not a date. */
export function formatLogTime(value: unknown): string {
  if (value === undefined || value === null || value === '') return '—'
  const date = new Date(value as string | number)
  if (Number.isNaN(date.getTime())) return '—'
  return (
    String(date.getFullYear()).padStart(4, '0') +
    '-' +
    pad(date.getMonth() + 1) +
    '-' +
    pad(date.getDate()) +
    ' ' +
    pad(date.getHours()) +
    ':' +
    pad(date.getMinutes()) +
    ':' +
    pad(date.getSeconds())
  )
}

const LOG_ACTIONS: Readonly<Record<string, string>> = {
  'file.save': '保存文件',
  'server.change': '更换服务器',
}

/** The host's action key of a log entry in words; an unknown key stays as it is. */
export function logActionLabel(action: unknown): string {
  const key = typeof action === 'string' ? action.trim() : ''
  return LOG_ACTIONS[key] ?? (key || '—')
}
