// What the runtime's parts share: the page they patch, the server stamp, the pause, the
// generation that voids operations started before a reset, and the open requests.
import { isProxiedUrl } from './publicAddress'
import { MESSAGES } from './constants'
import { callDesktop, type FetchFn } from './desktopCall'
import { createOverlayManager, type OverlayManager } from './overlay'
import type { PrintDispatcher } from './printDispatcher'

export interface DesktopInfo {
  name?: string
  role?: string
  version?: string
  platform?: string
  clientType?: string
  server: string
  publicWebBase: string
  [key: string]: unknown
}

export interface Toaster {
  error(message: string): void
  info(message: string): void
  success(message: string): void
}

export interface RuntimeEnv {
  window: Window & typeof globalThis
  /** The page's fetch as it was before any patch. */
  nativeFetch: FetchFn
  toast: Toaster
  suspendPreview?: () => Promise<unknown>
}

export interface AbortHandle {
  abort(): void
}

export interface RuntimeState {
  readonly env: RuntimeEnv
  readonly win: Window & typeof globalThis
  readonly doc: Document
  readonly overlays: OverlayManager
  readonly openRequests: Set<AbortHandle>
  runtimeReady: boolean
  serverStamp: string
  paused: boolean
  operationGeneration: number
  info: DesktopInfo | null
  infoRequest: Promise<DesktopInfo> | null
  dispatcher: PrintDispatcher | null
}

export function createRuntimeState(env: RuntimeEnv): RuntimeState {
  return {
    env,
    win: env.window,
    doc: env.window.document,
    overlays: createOverlayManager(env.window.document),
    openRequests: new Set(),
    runtimeReady: false,
    serverStamp: '',
    paused: false,
    operationGeneration: 0,
    info: null,
    infoRequest: null,
    dispatcher: null,
  }
}

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : MESSAGES.actionFailed
}

export const toastError = (s: RuntimeState, error: unknown) => s.env.toast.error(messageOf(error))
export const pausedError = () => new Error(MESSAGES.paused)
export const pageOrigin = (s: RuntimeState) => s.win.location.origin

export function isProxied(s: RuntimeState, target: string | URL): boolean {
  try {
    return isProxiedUrl(new URL(String(target), s.win.location.href), pageOrigin(s))
  } catch {
    return false
  }
}

export function desktopCall<T = unknown>(s: RuntimeState, path: string, init?: RequestInit): Promise<T> {
  return callDesktop<T>(s.env.nativeFetch, path, init)
}

/** Voids every in-page operation started so far: overlays close, a waiting print ends. */
export function resetOperations(s: RuntimeState): void {
  s.operationGeneration += 1
  s.overlays.closeAll()
  s.dispatcher?.cancel()
}
