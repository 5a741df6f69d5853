// The console's adapter to the desktop host; one instance per page load. The parts share
// one small state (runtimeState.ts): the network patch and host information
// (networkPatch.ts), files (fileActions.ts), links and anchors (linkActions.ts) and
// printing (printing.ts).
import { MESSAGES } from './constants'
import { createFileActions } from './fileActions'
import { createLinkActions } from './linkActions'
import { currentServerStamp, ensureServerStamp, loadDesktopInfo, patchNetwork, pauseDesktopConnection } from './networkPatch'
import { installPrinting, openPrintPreview, requestPrint } from './printing'
import type { PrintOwner } from './printDispatcher'
import { createRuntimeState, desktopCall, resetOperations, toastError, type RuntimeEnv } from './runtimeState'

export function createDesktopRuntime(env: RuntimeEnv) {
  const s = createRuntimeState(env)
  const files = createFileActions(s)
  const links = createLinkActions(s, files)
  let installed = false

  async function installDesktopRuntime(loadRuntimeScript: () => Promise<unknown>): Promise<void> {
    if (installed) return
    installed = true
    patchNetwork(s)
    try {
      await loadRuntimeScript()
      s.runtimeReady = true
    } catch {
      env.toast.error(MESSAGES.runtimeLoadFailed)
    }
    files.trackObjectUrls()
    links.installAnchorInterception()
    s.win.open = ((url?: string | URL) => {
      if (url === undefined || url === null || String(url) === '' || String(url) === 'about:blank') {
        return openPrintPreview(s) as unknown as Window
      }
      links.followLink(String(url))
      return null
    }) as typeof s.win.open
    installPrinting(s)
    try {
      await loadDesktopInfo(s)
    } catch (error) {
      toastError(s, error)
    }
  }

  return {
    installDesktopRuntime,
    loadDesktopInfo: () => loadDesktopInfo(s),
    currentServerStamp: () => currentServerStamp(s),
    ensureServerStamp: () => ensureServerStamp(s),
    pauseDesktopConnection: () => pauseDesktopConnection(s),
    resetDesktopOperations: () => resetOperations(s),
    saveBlob: files.saveBlob,
    loadFileBlob: files.loadFileBlob,
    openFile: files.openFile,
    openLink: links.openLink,
    desktopCall: <T = unknown>(path: string, init?: RequestInit) => desktopCall<T>(s, path, init),
    requestPrint: (owner?: PrintOwner) => requestPrint(s, owner),
    openPrintWindow: () => openPrintPreview(s),
    closeAllOverlays: () => s.overlays.closeAll(),
    handleAnchor: links.handleAnchor,
    get info() {
      return s.info
    },
    get paused() {
      return s.paused
    },
    get runtimeReady() {
      return s.runtimeReady
    },
    get operationGeneration() {
      return s.operationGeneration
    },
    get printDispatcher() {
      return s.dispatcher
    },
    get openRequestCount() {
      return s.openRequests.size
    },
  }
}

export type DesktopRuntime = ReturnType<typeof createDesktopRuntime>
