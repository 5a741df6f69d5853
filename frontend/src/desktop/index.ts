import { toast } from '@/shell/notify'
import { createDesktopRuntime } from './runtime'
import type { FetchFn } from './desktopCall'

/** The page's fetch as it was when the console's code was first evaluated. */
export const nativeFetch: FetchFn =
  typeof window !== 'undefined' && typeof window.fetch === 'function'
    ? window.fetch.bind(window)
    : () => Promise.reject(new TypeError('fetch unavailable'))

export const desktopRuntime = createDesktopRuntime({ window, nativeFetch, toast })

export const RUNTIME_SCRIPT_PATH = '/corvane-runtime/runtime.js'

/** Imports the window shell's page-side script; absent outside the desktop host. */
export function loadShellRuntimeScript(): Promise<unknown> {
  const path = RUNTIME_SCRIPT_PATH
  return import(/* @vite-ignore */ path)
}

export const installDesktopRuntime = desktopRuntime.installDesktopRuntime
export const loadDesktopInfo = desktopRuntime.loadDesktopInfo
export const currentServerStamp = desktopRuntime.currentServerStamp
export const ensureServerStamp = desktopRuntime.ensureServerStamp
export const pauseDesktopConnection = desktopRuntime.pauseDesktopConnection
export const resetDesktopOperations = desktopRuntime.resetDesktopOperations
export const saveBlob = desktopRuntime.saveBlob
export const loadFileBlob = desktopRuntime.loadFileBlob
export const openFile = desktopRuntime.openFile
export const openLink = desktopRuntime.openLink
export const desktopCall = desktopRuntime.desktopCall
export const requestPrint = desktopRuntime.requestPrint
export const closeAllOverlays = desktopRuntime.closeAllOverlays
