import { MSG } from './labels'
import type { TicketUse } from '@/preview/types'

// Private attachment previews: a short-lived, path-bound address prepared with the page's
// preview ticket, asked for again every 8 minutes and whenever the login token changes.

export const PREVIEW_REFRESH_MS = 480000
export const PREVIEW_TIMEOUT_MS = 20000

export type PreviewScope = 'mine' | 'admin'

export interface PreviewDeps {
  withTicket<T>(signal: AbortSignal | undefined, callback: (use: TicketUse) => Promise<T> | T): Promise<T>
  post(options: {
    url: string
    method: 'post'
    headers: Record<string, string>
    signal: AbortSignal | undefined
    timeout: number
    retry: false
    showErrorMessage: false
  }): Promise<unknown>
}

export function previewRequestPath(scope: PreviewScope, fileId: string): string {
  return 'knowledge-service/' + scope + '/files/' + encodeURIComponent(fileId) + '/preview'
}

/** Resolves to the media address ("/api" + data.path). */
export async function preparePreviewAddress(deps: PreviewDeps, scope: PreviewScope, fileId: string, signal?: AbortSignal): Promise<string> {
  let answer: unknown
  try {
    answer = await deps.withTicket(signal, async (use) => {
      use.assertCurrent()
      return deps.post({
        url: previewRequestPath(scope, fileId),
        method: 'post',
        headers: use.headers,
        signal: use.signal,
        timeout: PREVIEW_TIMEOUT_MS,
        retry: false,
        showErrorMessage: false,
      })
    })
  } catch (error) {
    const message = (error as { message?: unknown } | null)?.message
    if (typeof message === 'string' && message.trim()) throw error
    throw new Error(MSG.previewFailed)
  }
  const data = (answer as { data?: unknown } | null)?.data ?? answer
  const path = (data as { path?: unknown } | null)?.path
  if (typeof path !== 'string' || !path.trim()) throw new Error(MSG.previewEmpty)
  return '/api' + path
}

export interface PreviewEntry {
  fileId: string
  scope: PreviewScope
  url: string
  error: string
  loading: boolean
  /** Raised each time a new address arrives. */
  version: number
}

export interface KeeperOptions {
  prepare: (scope: PreviewScope, fileId: string, signal: AbortSignal) => Promise<string>
  onChange: () => void
  setInterval?: (fn: () => void, ms: number) => unknown
  clearInterval?: (handle: unknown) => void
  isCancellation?: (error: unknown) => boolean
}

/** Keeps the shown previews' addresses fresh. One entry per file. */
export function createPreviewKeeper(options: KeeperOptions) {
  const entries = new Map<string, PreviewEntry>()
  const controllers = new Map<string, AbortController>()
  const setI = options.setInterval ?? ((fn, ms) => setInterval(fn, ms))
  const clearI = options.clearInterval ?? ((h) => clearInterval(h as ReturnType<typeof setInterval>))
  let timer: unknown = null

  function ensureTimer() {
    if (timer === null && entries.size > 0) timer = setI(() => void refreshAll(), PREVIEW_REFRESH_MS)
    if (timer !== null && entries.size === 0) {
      clearI(timer)
      timer = null
    }
  }

  async function load(fileId: string): Promise<void> {
    const entry = entries.get(fileId)
    if (!entry) return
    controllers.get(fileId)?.abort()
    const controller = new AbortController()
    controllers.set(fileId, controller)
    entry.loading = true
    options.onChange()
    try {
      const url = await options.prepare(entry.scope, fileId, controller.signal)
      if (controllers.get(fileId) !== controller || entries.get(fileId) !== entry) return
      entry.url = url
      entry.error = ''
      entry.version += 1
    } catch (error) {
      if (controllers.get(fileId) !== controller || entries.get(fileId) !== entry) return
      entry.url = ''
      const message = (error as { message?: unknown } | null)?.message
      entry.error = typeof message === 'string' && message ? message : MSG.previewFailed
    } finally {
      if (controllers.get(fileId) === controller) {
        controllers.delete(fileId)
        entry.loading = false
      }
      options.onChange()
    }
  }

  function show(fileId: string, scope: PreviewScope): Promise<void> {
    const existing = entries.get(fileId)
    if (!existing || existing.scope !== scope) {
      entries.set(fileId, { fileId, scope, url: '', error: '', loading: false, version: 0 })
    }
    ensureTimer()
    return load(fileId)
  }

  function refreshAll(): Promise<void> {
    return Promise.all([...entries.keys()].map((id) => load(id))).then(() => undefined)
  }

  /** A media element failed: drop the address and say so. */
  function failed(fileId: string): void {
    const entry = entries.get(fileId)
    if (!entry) return
    controllers.get(fileId)?.abort()
    controllers.delete(fileId)
    entry.url = ''
    entry.loading = false
    entry.error = MSG.previewLoadFailed
    options.onChange()
  }

  function close(fileId: string): void {
    controllers.get(fileId)?.abort()
    controllers.delete(fileId)
    entries.delete(fileId)
    ensureTimer()
    options.onChange()
  }

  function closeAll(): void {
    for (const c of controllers.values()) c.abort()
    controllers.clear()
    entries.clear()
    ensureTimer()
    options.onChange()
  }

  return {
    show,
    refreshAll,
    failed,
    close,
    closeAll,
    get: (fileId: string) => entries.get(fileId),
    entries: () => [...entries.values()],
    /** True while any preview is authorised or being authorised. */
    active: () => [...entries.values()].some((e) => e.url !== '' || e.loading),
  }
}

export type PreviewKeeper = ReturnType<typeof createPreviewKeeper>
