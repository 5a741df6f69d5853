import type { App } from 'vue'
import { realmSessionStorage, type RealmStorage } from './realmStorage'

const RESIZE_OBSERVER_NOISE = [
  'ResizeObserver loop completed with undelivered notifications',
  'ResizeObserver loop limit exceeded',
  'ResizeObserver: unable to deliver',
  'ResizeObserver: skipped observations',
]

const CHUNK_FAILURE = /Failed to fetch dynamically imported module|Importing a module script failed|error loading dynamically imported/i

export const CHUNK_RELOAD_FLAG = '__chunk_reloaded__'

export function isResizeObserverNoise(message: unknown): boolean {
  const text = typeof message === 'string' ? message : (message as { message?: unknown } | null)?.message
  return typeof text === 'string' && RESIZE_OBSERVER_NOISE.some((noise) => text.includes(noise))
}

export function isChunkLoadFailure(message: unknown): boolean {
  const text = typeof message === 'string' ? message : (message as { message?: unknown } | null)?.message
  return typeof text === 'string' && CHUNK_FAILURE.test(text)
}

/** Reloads once per browser session after a chunk failed to load; true when it reloaded. */
export function reloadOnceForChunkFailure(storage: RealmStorage = realmSessionStorage, reload: () => void = () => location.reload()): boolean {
  try {
    if (storage.getItem(CHUNK_RELOAD_FLAG)) return false
    storage.setItem(CHUNK_RELOAD_FLAG, '1')
  } catch {
    return false
  }
  reload()
  return true
}

export function installGlobalErrorHandlers(app: App, win: Window & typeof globalThis = window): void {
  app.config.errorHandler = (error, instance, info) => {
    console.error('[VueError]', error, info, instance?.$options?.name ?? instance)
  }

  win.addEventListener(
    'error',
    (event) => {
      const target = event.target as (Element & { src?: string; href?: string }) | null
      if (target && target !== (win as unknown) && target instanceof win.Element) {
        const tag = target.tagName
        if (tag === 'IMG' || tag === 'SCRIPT' || tag === 'LINK') {
          console.error('[ResourceError]', tag.toLowerCase(), target.src || target.href || '')
        }
        return
      }
      if (isResizeObserverNoise(event.message)) {
        event.stopImmediatePropagation()
        event.preventDefault()
        return
      }
      if (isChunkLoadFailure(event.message)) {
        reloadOnceForChunkFailure()
        return
      }
      console.error('[ScriptError]', event.message, event.filename, event.lineno, event.colno)
      event.preventDefault()
    },
    true,
  )

  win.addEventListener('unhandledrejection', (event) => {
    if (isResizeObserverNoise(event.reason)) {
      event.preventDefault()
      return
    }
    if (isChunkLoadFailure(event.reason)) reloadOnceForChunkFailure()
    console.error('[PromiseError]', event.reason)
  })
  win.addEventListener('unhandledrejection', (event) => {
    if (isResizeObserverNoise(event.reason)) return
    const message = (event.reason as { message?: unknown } | null)?.message ?? event.reason
    console.error('未处理的Promise拒绝:', message)
  })

  win.addEventListener('vite:preloadError', (event) => {
    event.preventDefault()
    reloadOnceForChunkFailure()
  })
}
