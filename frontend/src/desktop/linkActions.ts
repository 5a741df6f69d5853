// Links and anchors: console routes stay in the page, proxied files open in the page,
// other web addresses go to the system browser, and download anchors save through the host.
import { consoleRouteFor, fileNameFromUrl, isProxiedUrl } from './publicAddress'
import { LOCAL_HOST_NAME, MESSAGES } from './constants'
import type { FileActions } from './fileActions'
import { loadDesktopInfo } from './networkPatch'
import { desktopCall, pageOrigin, pausedError, toastError, type RuntimeState } from './runtimeState'

export function createLinkActions(s: RuntimeState, files: FileActions) {
  const { win, doc } = s
  const runningDownloads = new WeakSet<HTMLAnchorElement>()

  async function openLink(link: string): Promise<void> {
    if (s.paused) throw pausedError()
    let url: URL
    try {
      url = new URL(link, win.location.href)
    } catch {
      throw new Error(MESSAGES.unsupportedLink)
    }
    if (url.protocol === 'blob:' || url.protocol === 'data:') return files.openFile(link)
    if (isProxiedUrl(url, pageOrigin(s))) return files.openFile(url.href)
    let route = consoleRouteFor(url.href, s.info?.publicWebBase, win.location.href)
    if (!route) {
      try {
        route = consoleRouteFor(url.href, await loadDesktopInfo(s), win.location.href)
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
    await desktopCall(s, '/desktop/open', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ url: url.href }),
    })
  }

  /** Follows a link for the page; a failure that arrives after a reset or pause is dropped. */
  function followLink(link: string): void {
    const generation = s.operationGeneration
    openLink(link).catch((error) => {
      if (s.operationGeneration === generation) toastError(s, error)
    })
  }

  function handleAnchor(anchor: HTMLAnchorElement): boolean {
    if (anchor.hasAttribute('download')) {
      if (s.paused || runningDownloads.has(anchor)) return true
      runningDownloads.add(anchor)
      const generation = s.operationGeneration
      const current = () => !s.paused && generation === s.operationGeneration
      const href = anchor.href
      const name = anchor.getAttribute('download') || fileNameFromUrl(href)
      void (async () => {
        try {
          const blob = await files.loadFileBlob(href)
          if (!current()) return
          await files.saveBlob(blob, name, current)
        } catch (error) {
          if (current()) toastError(s, error)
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
      external = (url.protocol === 'http:' || url.protocol === 'https:') && url.origin !== pageOrigin(s)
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

  return { openLink, followLink, handleAnchor, installAnchorInterception }
}
