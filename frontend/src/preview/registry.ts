import { DESKTOP_MODE } from '@/shell/identity'
import { PREVIEW_BLOCKED, PREVIEW_BOOTSTRAP_INVALID, PreviewError } from './errors'
import { createPassThroughPreviewAuthorization } from './passThrough'
import type { CaptureHandle, PreviewAuthorization, PreviewTicket, TicketUse } from './types'

let registered: PreviewAuthorization | null = null
let revokeHandler: (() => void) | null = null
const passThrough = createPassThroughPreviewAuthorization()

export function registerPreviewAuthorization(controller: PreviewAuthorization): void {
  if (registered) throw new PreviewError(PREVIEW_BOOTSTRAP_INVALID)
  registered = controller
}

export function currentPreviewAuthorization(): PreviewAuthorization {
  if (!DESKTOP_MODE) return passThrough
  if (!registered) throw new PreviewError(PREVIEW_BLOCKED)
  return registered
}

export async function withPreviewTicket<T>(
  signal: AbortSignal | undefined,
  callback: (use: TicketUse) => Promise<T> | T,
): Promise<T> {
  return currentPreviewAuthorization().withTicket(signal, callback)
}

export async function suspendPreview(): Promise<PreviewTicket | undefined> {
  return currentPreviewAuthorization().suspend()
}

/**
 * Suspends previews before a server change. Without a working controller (start-up failed,
 * or the controller itself failed) there is nothing to suspend and no ticket to give: the
 * change goes on without one, since the host drops its preview state on a server change.
 */
export async function suspendPreviewForServerChange(): Promise<PreviewTicket | undefined> {
  if (!DESKTOP_MODE || !registered) return undefined
  const controller = registered
  try {
    return await controller.suspend()
  } catch (error) {
    if (controller.status().state === 'failed') return undefined
    throw error
  }
}

export function previewBeforeMutation(): void {
  registered?.beforeMutation()
}

export function capturePreviewSession(): CaptureHandle | null {
  return registered ? registered.capture() : null
}

export async function invalidateCapturedPreviewSession(handle: CaptureHandle | null | undefined): Promise<boolean> {
  if (!handle) return false
  return currentPreviewAuthorization().invalidateCaptured(handle, () => revokeHandler?.())
}

export function setPreviewRevokeHandler(handler: (() => void) | null): void {
  revokeHandler = handler
}

export function runPreviewRevokeHandler(): void {
  revokeHandler?.()
}

/** Test seam: forget the registration so each test starts from a fresh page. */
export function resetPreviewRegistry(): void {
  registered = null
  revokeHandler = null
}
