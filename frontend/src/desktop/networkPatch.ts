// The server stamp on every proxied request (fetch and XMLHttpRequest), the host's
// information, and pausing the connection when the server changes.
import { suspendPreview } from '@/preview/registry'
import { checkPublicAddress } from './publicAddress'
import { MESSAGES } from './constants'
import {
  desktopCall,
  isProxied,
  pausedError,
  resetOperations,
  type AbortHandle,
  type DesktopInfo,
  type RuntimeState,
} from './runtimeState'

export function currentServerStamp(s: RuntimeState): string {
  if (s.paused || !s.serverStamp) throw pausedError()
  return s.serverStamp
}

/**
 * The stamp, reading `/desktop/info` again when the start-up read failed: a user action
 * (login, the tools panel) is the chance to recover without restarting the program.
 */
export async function ensureServerStamp(s: RuntimeState): Promise<string> {
  if (s.paused) throw pausedError()
  if (!s.serverStamp) await loadDesktopInfo(s)
  return currentServerStamp(s)
}

export async function loadDesktopInfo(s: RuntimeState): Promise<string> {
  if (s.infoRequest) return (await s.infoRequest).publicWebBase
  const request = (async () => {
    const data = await desktopCall<Record<string, unknown>>(s, '/desktop/info')
    const origin = checkPublicAddress(data?.server).origin
    if (!s.serverStamp) s.serverStamp = origin
    else if (s.serverStamp !== origin) throw new Error(MESSAGES.serverChanged)
    const base = checkPublicAddress(data.publicWebBase)
    const publicWebBase = base.href.replace(/\/+$/, '') + '/'
    s.info = { ...(data as DesktopInfo), publicWebBase }
    return s.info
  })()
  s.infoRequest = request
  try {
    return (await request).publicWebBase
  } catch (error) {
    if (s.infoRequest === request) s.infoRequest = null
    throw error
  }
}

export function pauseDesktopConnection(s: RuntimeState): void {
  s.paused = true
  void (s.env.suspendPreview ?? suspendPreview)().catch(() => {})
  resetOperations(s)
  for (const handle of Array.from(s.openRequests)) {
    try {
      handle.abort()
    } catch {
      /* already finished */
    }
  }
  s.openRequests.clear()
}

export function patchNetwork(s: RuntimeState): void {
  const win = s.win
  const nativeFetch = s.env.nativeFetch
  const RequestCtor = win.Request
  const patchedFetch = function (input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const isRequest = typeof RequestCtor === 'function' && input instanceof RequestCtor
    const target = isRequest ? (input as Request).url : String(input)
    if (!isProxied(s, target)) return nativeFetch(input, init)
    let stamp: string
    try {
      stamp = currentServerStamp(s)
    } catch (error) {
      return Promise.reject(error)
    }
    const headers = new Headers(init?.headers ?? (isRequest ? (input as Request).headers : undefined))
    headers.set('X-Desktop-Server', stamp)
    const controller = new AbortController()
    const callerSignal = init?.signal ?? (isRequest ? (input as Request).signal : undefined)
    const follow = () => controller.abort(callerSignal?.reason)
    if (callerSignal) {
      if (callerSignal.aborted) follow()
      else callerSignal.addEventListener('abort', follow, { once: true })
    }
    const handle: AbortHandle = { abort: () => controller.abort() }
    s.openRequests.add(handle)
    return nativeFetch(input, { ...init, headers, signal: controller.signal }).finally(() => {
      s.openRequests.delete(handle)
      // a long-lived caller signal must not keep every finished request alive
      callerSignal?.removeEventListener('abort', follow)
    })
  }
  win.fetch = patchedFetch as typeof win.fetch

  const proto = win.XMLHttpRequest?.prototype
  if (!proto) return
  const originalOpen = proto.open
  const originalSetHeader = proto.setRequestHeader
  const originalSend = proto.send
  const proxiedRequests = new WeakSet<XMLHttpRequest>()
  proto.open = function (this: XMLHttpRequest, ...args: unknown[]) {
    if (isProxied(s, String(args[1]))) proxiedRequests.add(this)
    else proxiedRequests.delete(this)
    return (originalOpen as (...a: unknown[]) => void).apply(this, args)
  } as typeof proto.open
  proto.setRequestHeader = function (this: XMLHttpRequest, name: string, value: string) {
    if (proxiedRequests.has(this) && name.toLowerCase() === 'x-desktop-server') return
    return originalSetHeader.call(this, name, value)
  }
  proto.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
    if (proxiedRequests.has(this)) {
      const stamp = currentServerStamp(s)
      originalSetHeader.call(this, 'X-Desktop-Server', stamp)
      const handle: AbortHandle = { abort: () => this.abort() }
      s.openRequests.add(handle)
      this.addEventListener('loadend', () => s.openRequests.delete(handle), { once: true })
    }
    return originalSend.call(this, body)
  }
}
