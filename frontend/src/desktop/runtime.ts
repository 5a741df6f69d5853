import { suspendPreview } from '@/preview/registry'
import { checkPublicAddress, consoleRouteFor, fileNameFromUrl, isProxiedUrl } from './publicAddress'
import { LOCAL_HOST_NAME, MESSAGES, UPLOAD_LIMIT_BYTES } from './constants'
import { callDesktop, type FetchFn } from './desktopCall'
import { createOverlayManager, type Overlay, type OverlayManager } from './overlay'
import { createPrintDispatcher, type PrintDispatcher, type PrintOwner } from './printDispatcher'
import { openPrintWindow, type PrintWindow } from './printWindow'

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

export interface SaveResult {
  cancelled: boolean
  filename: string
  [key: string]: unknown
}

export interface OpenFileOptions {
  filename?: string
  isCurrent?: () => boolean
  onOpened?: (close: () => void) => void
  onClosed?: (close: () => void) => void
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

interface AbortHandle {
  abort(): void
}

function isBlobLike(value: unknown): value is Blob {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as Blob).size === 'number' &&
    typeof (value as Blob).type === 'string' &&
    typeof (value as Blob).slice === 'function'
  )
}

function messageOf(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message ? message : MESSAGES.actionFailed
}

/** The console's adapter to the desktop host; one instance per page load. */
export function createDesktopRuntime(env: RuntimeEnv) {
  const win = env.window
  const doc = win.document
  const nativeFetch = env.nativeFetch
  const toast = env.toast

  let installed = false
  let runtimeReady = false
  let serverStamp = ''
  let paused = false
  let operationGeneration = 0
  let info: DesktopInfo | null = null
  let infoRequest: Promise<DesktopInfo> | null = null
  const openRequests = new Set<AbortHandle>()
  const objectUrls = new Map<string, Blob>()
  let currentSave: { blob: Blob; name: string; promise: Promise<SaveResult> } | null = null
  let dispatcher: PrintDispatcher | null = null
  const overlays: OverlayManager = createOverlayManager(doc)
  const runningDownloads = new WeakSet<HTMLAnchorElement>()

  const toastError = (error: unknown) => toast.error(messageOf(error))
  const pausedError = () => new Error(MESSAGES.paused)
  const pageOrigin = () => win.location.origin

  function isProxied(target: string | URL): boolean {
    try {
      return isProxiedUrl(new URL(String(target), win.location.href), pageOrigin())
    } catch {
      return false
    }
  }

  function currentServerStamp(): string {
    if (paused || !serverStamp) throw pausedError()
    return serverStamp
  }

  /**
   * The stamp, reading `/desktop/info` again when the start-up read failed: a user action
   * (login, the tools panel) is the chance to recover without restarting the program.
   */
  async function ensureServerStamp(): Promise<string> {
    if (paused) throw pausedError()
    if (!serverStamp) await loadDesktopInfo()
    return currentServerStamp()
  }

  function desktopCall<T = unknown>(path: string, init?: RequestInit): Promise<T> {
    return callDesktop<T>(nativeFetch, path, init)
  }

  // ---- network patch ---------------------------------------------------------

  function patchNetwork(): void {
    const RequestCtor = win.Request
    const patchedFetch = function (input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
      const isRequest = typeof RequestCtor === 'function' && input instanceof RequestCtor
      const target = isRequest ? (input as Request).url : String(input)
      if (!isProxied(target)) return nativeFetch(input, init)
      let stamp: string
      try {
        stamp = currentServerStamp()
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
      openRequests.add(handle)
      return nativeFetch(input, { ...init, headers, signal: controller.signal }).finally(() => {
        openRequests.delete(handle)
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
      if (isProxied(String(args[1]))) proxiedRequests.add(this)
      else proxiedRequests.delete(this)
      return (originalOpen as (...a: unknown[]) => void).apply(this, args)
    } as typeof proto.open
    proto.setRequestHeader = function (this: XMLHttpRequest, name: string, value: string) {
      if (proxiedRequests.has(this) && name.toLowerCase() === 'x-desktop-server') return
      return originalSetHeader.call(this, name, value)
    }
    proto.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
      if (proxiedRequests.has(this)) {
        const stamp = currentServerStamp()
        originalSetHeader.call(this, 'X-Desktop-Server', stamp)
        const handle: AbortHandle = { abort: () => this.abort() }
        openRequests.add(handle)
        this.addEventListener('loadend', () => openRequests.delete(handle), { once: true })
      }
      return originalSend.call(this, body)
    }
  }

  // ---- host information --------------------------------------------------------

  async function loadDesktopInfo(): Promise<string> {
    if (infoRequest) return (await infoRequest).publicWebBase
    const request = (async () => {
      const data = await desktopCall<Record<string, unknown>>('/desktop/info')
      const origin = checkPublicAddress(data?.server).origin
      if (!serverStamp) serverStamp = origin
      else if (serverStamp !== origin) throw new Error(MESSAGES.serverChanged)
      const base = checkPublicAddress(data.publicWebBase)
      const publicWebBase = base.href.replace(/\/+$/, '') + '/'
      info = { ...(data as DesktopInfo), publicWebBase }
      return info
    })()
    infoRequest = request
    try {
      return (await request).publicWebBase
    } catch (error) {
      if (infoRequest === request) infoRequest = null
      throw error
    }
  }

  // ---- operations ----------------------------------------------------------------

  function resetDesktopOperations(): void {
    operationGeneration += 1
    overlays.closeAll()
    dispatcher?.cancel()
  }

  function pauseDesktopConnection(): void {
    paused = true
    void (env.suspendPreview ?? suspendPreview)().catch(() => {})
    resetDesktopOperations()
    for (const handle of Array.from(openRequests)) {
      try {
        handle.abort()
      } catch {
        /* already finished */
      }
    }
    openRequests.clear()
  }

  function saveBlob(blob: Blob, name?: string, isCurrent: () => boolean = () => true): Promise<SaveResult> {
    if (paused) return Promise.reject(pausedError())
    if (blob.size > UPLOAD_LIMIT_BYTES) return Promise.reject(new Error(MESSAGES.tooLarge))
    const filename = name || 'download'
    if (currentSave) {
      if (currentSave.blob === blob && currentSave.name === filename) return currentSave.promise
      return Promise.reject(new Error(MESSAGES.saveBusy))
    }
    const generation = operationGeneration
    const promise = (async () => {
      const data = await desktopCall<SaveResult>('/desktop/save?filename=' + encodeURIComponent(filename), {
        method: 'POST',
        body: blob,
        headers: { 'Content-Type': blob.type || 'application/octet-stream' },
      })
      if (!data || typeof data.cancelled !== 'boolean' || typeof data.filename !== 'string') {
        throw new Error(MESSAGES.saveUnconfirmed)
      }
      if (!paused && generation === operationGeneration && isCurrent()) {
        if (data.cancelled) toast.info(MESSAGES.saveCancelled)
        else toast.success(MESSAGES.saved)
      }
      return data
    })()
    const record = { blob, name: filename, promise }
    currentSave = record
    const clear = () => {
      if (currentSave === record) currentSave = null
    }
    promise.then(clear, clear)
    return promise
  }

  async function loadFileBlob(url: string): Promise<Blob> {
    const known = objectUrls.get(url)
    if (known) return known
    const response = await win.fetch(url)
    if (!response.ok) throw new Error('文件加载失败（HTTP ' + response.status + '）')
    const blob = await response.blob()
    if ((url.includes('/api/') || url.includes('/files/')) && blob.type.toLowerCase().includes('application/json')) {
      throw new Error(MESSAGES.fileApiError)
    }
    return blob
  }

  async function openFile(url: string, options: OpenFileOptions = {}): Promise<void> {
    const generation = operationGeneration
    const blob = await loadFileBlob(url)
    const current = () => !paused && generation === operationGeneration && options.isCurrent?.() !== false
    if (!current()) return
    const type = blob.type.toLowerCase()
    const isImage = type.startsWith('image/')
    const isPdf = type.includes('pdf')
    if (!isImage && !isPdf) {
      await saveBlob(blob, options.filename || fileNameFromUrl(url), current)
      return
    }
    const overlay: Overlay = overlays.open(isPdf ? 'PDF预览' : '图片预览')
    const close = () => overlay.close()
    if (options.onClosed) {
      const onClosed = options.onClosed
      overlay.onClose(() => onClosed(close))
    }
    options.onOpened?.(close)
    const objectUrl = win.URL.createObjectURL(blob)
    overlay.onClose(() => win.URL.revokeObjectURL(objectUrl))

    if (isImage) {
      const status = doc.createElement('p')
      status.className = 'corvane-desktop-preview-status'
      status.setAttribute('role', 'status')
      status.textContent = '正在加载图片…'
      const image = doc.createElement('img')
      image.alt = '图片预览'
      image.hidden = true
      image.addEventListener('load', () => {
        status.remove()
        image.hidden = false
      })
      image.addEventListener('error', () => {
        status.remove()
        image.remove()
        const alert = doc.createElement('div')
        alert.className = 'corvane-desktop-preview-alert'
        alert.setAttribute('role', 'alert')
        alert.textContent = '图片无法预览，可能已损坏或格式不受支持。可保存原文件后检查。'
        overlay.content.appendChild(alert)
      })
      image.src = objectUrl
      overlay.content.append(status, image)
    } else {
      const frame = doc.createElement('iframe')
      frame.title = 'PDF预览'
      frame.src = objectUrl
      overlay.content.appendChild(frame)
    }

    const saveName =
      options.filename || (url.startsWith('blob:') ? (isPdf ? 'report.pdf' : 'image.png') : fileNameFromUrl(url))
    const saveButton = overlay.addButton('保存文件', () => {
      saveButton.disabled = true
      const stillShown = () => !overlay.closed && current()
      saveBlob(blob, saveName, stillShown)
        .catch((error) => {
          if (stillShown()) toastError(error)
        })
        .finally(() => {
          saveButton.disabled = false
        })
    })
  }

  /** Follows a link for the page; a failure that arrives after a reset or pause is dropped. */
  function followLink(link: string): void {
    const generation = operationGeneration
    openLink(link).catch((error) => {
      if (operationGeneration === generation) toastError(error)
    })
  }

  async function openLink(link: string): Promise<void> {
    if (paused) throw pausedError()
    let url: URL
    try {
      url = new URL(link, win.location.href)
    } catch {
      throw new Error(MESSAGES.unsupportedLink)
    }
    if (url.protocol === 'blob:' || url.protocol === 'data:') return openFile(link)
    if (isProxiedUrl(url, pageOrigin())) return openFile(url.href)
    let route = consoleRouteFor(url.href, info?.publicWebBase, win.location.href)
    if (!route) {
      try {
        route = consoleRouteFor(url.href, await loadDesktopInfo(), win.location.href)
      } catch {
        route = undefined
      }
    }
    if (route) {
      win.location.hash = route
      return
    }
    if (
      (url.protocol !== 'https:' && url.protocol !== 'http:') ||
      url.username ||
      url.password ||
      url.hostname === LOCAL_HOST_NAME
    ) {
      throw new Error(MESSAGES.unsupportedLink)
    }
    await desktopCall('/desktop/open', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    })
  }

  // ---- anchors ---------------------------------------------------------------------

  function handleAnchor(anchor: HTMLAnchorElement): boolean {
    if (anchor.hasAttribute('download')) {
      if (paused || runningDownloads.has(anchor)) return true
      runningDownloads.add(anchor)
      const generation = operationGeneration
      const current = () => !paused && generation === operationGeneration
      const href = anchor.href
      const name = anchor.getAttribute('download') || fileNameFromUrl(href)
      void (async () => {
        try {
          const blob = await loadFileBlob(href)
          if (!current()) return
          await saveBlob(blob, name, current)
        } catch (error) {
          if (current()) toastError(error)
        } finally {
          runningDownloads.delete(anchor)
        }
      })()
      return true
    }
    if (!anchor.hasAttribute('href')) return false
    const href = anchor.href
    let external = false
    try {
      const url = new URL(href)
      external = (url.protocol === 'http:' || url.protocol === 'https:') && url.origin !== pageOrigin()
    } catch {
      external = false
    }
    if (anchor.getAttribute('target') === '_blank' || external) {
      followLink(href)
      return true
    }
    return false
  }

  function installAnchorInterception(): void {
    const AnchorCtor = win.HTMLAnchorElement
    const proto = AnchorCtor.prototype
    const originalClick = proto.click
    proto.click = function (this: HTMLAnchorElement) {
      if (handleAnchor(this)) return
      originalClick.call(this)
    }
    const dispatch = win.EventTarget.prototype.dispatchEvent
    proto.dispatchEvent = function (this: HTMLAnchorElement, event: Event) {
      if (event.type === 'click' && handleAnchor(this)) return false
      return dispatch.call(this, event)
    }
    doc.addEventListener(
      'click',
      (event) => {
        const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target]
        let anchor: HTMLAnchorElement | null = null
        for (const node of path) {
          if (node instanceof AnchorCtor) {
            anchor = node
            break
          }
        }
        if (!anchor && event.target instanceof win.Element) anchor = event.target.closest('a')
        if (anchor && handleAnchor(anchor)) {
          event.preventDefault()
          event.stopPropagation()
        }
      },
      true,
    )
  }

  // ---- printing ----------------------------------------------------------------------

  function requestPrint(owner?: PrintOwner): Promise<void> {
    if (!runtimeReady || !dispatcher) return Promise.reject(new Error(MESSAGES.printNotReady))
    if (paused) return Promise.reject(pausedError())
    return dispatcher.request(owner)
  }

  function openPrintPreview(): PrintWindow {
    return openPrintWindow({
      doc,
      overlays,
      requestPrint,
      cancelPrint: (owner) => dispatcher?.cancel(owner),
      toastError,
    })
  }

  // ---- start-up ------------------------------------------------------------------------

  async function installDesktopRuntime(loadRuntimeScript: () => Promise<unknown>): Promise<void> {
    if (installed) return
    installed = true
    patchNetwork()
    try {
      await loadRuntimeScript()
      runtimeReady = true
    } catch {
      toast.error(MESSAGES.runtimeLoadFailed)
    }

    const urlApi = win.URL
    const originalCreate = urlApi.createObjectURL?.bind(urlApi)
    const originalRevoke = urlApi.revokeObjectURL?.bind(urlApi)
    if (originalCreate) {
      urlApi.createObjectURL = (object: Blob | MediaSource) => {
        const url = originalCreate(object)
        if (isBlobLike(object)) objectUrls.set(url, object)
        return url
      }
    }
    if (originalRevoke) {
      urlApi.revokeObjectURL = (url: string) => {
        originalRevoke(url)
        win.setTimeout(() => objectUrls.delete(url), 5000)
      }
    }

    installAnchorInterception()

    win.open = ((url?: string | URL) => {
      if (url === undefined || url === null || String(url) === '' || String(url) === 'about:blank') {
        return openPrintPreview() as unknown as Window
      }
      followLink(String(url))
      return null
    }) as typeof win.open

    const pagePrint = win.print.bind(win)
    dispatcher = createPrintDispatcher(
      (requestId) =>
        desktopCall('/desktop/print', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ requestId }),
        }),
      pagePrint,
    )
    const activeDispatcher = dispatcher
    try {
      Object.defineProperty(win, '__corvaneNativePrint', {
        value: (id: unknown) => activeDispatcher.dispatch(id),
        writable: false,
        configurable: false,
        enumerable: false,
      })
    } catch (error) {
      console.warn('[Desktop] print callback already defined:', error)
    }
    win.print = () => {
      requestPrint().catch(toastError)
    }

    try {
      await loadDesktopInfo()
    } catch (error) {
      toastError(error)
    }
  }

  return {
    installDesktopRuntime,
    loadDesktopInfo,
    currentServerStamp,
    ensureServerStamp,
    pauseDesktopConnection,
    resetDesktopOperations,
    saveBlob,
    loadFileBlob,
    openFile,
    openLink,
    desktopCall,
    requestPrint,
    openPrintWindow: openPrintPreview,
    closeAllOverlays: () => overlays.closeAll(),
    handleAnchor,
    get info() {
      return info
    },
    get paused() {
      return paused
    },
    get runtimeReady() {
      return runtimeReady
    },
    get operationGeneration() {
      return operationGeneration
    },
    get printDispatcher() {
      return dispatcher
    },
    get openRequestCount() {
      return openRequests.size
    },
  }
}

export type DesktopRuntime = ReturnType<typeof createDesktopRuntime>
