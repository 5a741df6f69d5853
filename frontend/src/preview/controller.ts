import {
  PREVIEW_BLOCKED,
  PREVIEW_BOOTSTRAP_INVALID,
  PREVIEW_NATIVE_UNCONFIRMED,
  PreviewError,
  previewCancelled,
} from './errors'
import { createNativeCaller, waitOrAbort } from './nativeCalls'
import { readLogicalSession, readSnapshot, snapshotKey } from './snapshotCheck'
import { useTicket } from './ticketUse'
import { acceptTicket, freezeDocument, isValidPreviewDocument } from './document'
import { createPassThroughPreviewAuthorization } from './passThrough'
import type {
  CaptureHandle,
  PreviewAuthorization,
  PreviewTicket,
  PreviewTransport,
  TicketUse,
} from './types'

export interface PreviewAuthorizationOptions {
  enabled: boolean
  document?: unknown
  transport?: PreviewTransport
  getSnapshot?: () => unknown
  getLogicalSession?: () => unknown
  afterTick?: () => Promise<unknown>
  sha256?: (text: string) => Promise<string>
  now?: () => number
  nativeTimeoutMs?: number
}

interface ReadyRecord {
  ticket: PreviewTicket
  key: string
  epoch: number
  expiresAt: number
}

const DIGEST = /^[a-f0-9]{64}$/

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text))
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('')
}

/**
 * Keeps the host's preview binding in step with the console's login. It
 * fails closed: any unexpected host answer stops previews until reload.
 */
export function createPreviewAuthorization(options: PreviewAuthorizationOptions): PreviewAuthorization {
  if (!options.enabled) return createPassThroughPreviewAuthorization()
  const { transport, getSnapshot, getLogicalSession } = options
  if (
    !isValidPreviewDocument(options.document) ||
    !transport ||
    typeof getSnapshot !== 'function' ||
    typeof getLogicalSession !== 'function'
  ) {
    throw new PreviewError(PREVIEW_BOOTSTRAP_INVALID)
  }
  const doc = freezeDocument(options.document)
  const afterTick = options.afterTick ?? (() => Promise.resolve())
  const sha256 = options.sha256 ?? sha256Hex
  const now = options.now ?? (() => Date.now())
  const nativeTimeoutMs = options.nativeTimeoutMs ?? 10000

  let epoch = 0
  let confirmed: PreviewTicket | undefined
  let bound = false
  let workRequested = false
  let running: Promise<void> | null = null
  let failureCode: string | null = null
  let suspended = false
  let lastKey = ''
  let ready: ReadyRecord | null = null
  let retired: string | null = null
  const prepares = new Set<AbortController>()
  const captured = new WeakMap<object, string>()

  const native = createNativeCaller(nativeTimeoutMs)
  const currentLogicalSession = () => readLogicalSession(getLogicalSession!)
  const takeSnapshot = () => readSnapshot(getSnapshot!, currentLogicalSession(), now())
  const currentKey = () => snapshotKey(takeSnapshot())
  const nativeCall = native.call

  function revokeLocally(): void {
    epoch += 1
    ready = null
    for (const prepare of prepares) prepare.abort(previewCancelled())
  }

  function fail(): void {
    failureCode = PREVIEW_NATIVE_UNCONFIRMED
    revokeLocally()
    workRequested = false
  }

  async function runOnce(): Promise<void> {
    if (!confirmed) {
      const answer = await nativeCall((signal) => transport!.claim(doc, { signal }))
      confirmed = acceptTicket(answer, doc, 0)
    }
    while (workRequested && !failureCode) {
      workRequested = false
      if (bound) {
        const ticket: PreviewTicket = confirmed
        const answer = await nativeCall((signal) => transport!.invalidate(ticket, { signal }))
        confirmed = acceptTicket(answer, doc, ticket.revision + 1)
        bound = false
      }
      await afterTick()
      if (suspended || failureCode) return
      workRequested = false
      const noted = epoch
      const snapshot = takeSnapshot()
      const key = snapshotKey(snapshot)
      lastKey = key
      if (!snapshot || snapshot.logicalSession === retired) return
      const [tokenSHA256, scopeSHA256] = await Promise.all([sha256(snapshot.token), sha256(snapshot.scope)])
      if (epoch !== noted || currentKey() !== key) {
        workRequested = true
        continue
      }
      if (typeof tokenSHA256 !== 'string' || typeof scopeSHA256 !== 'string' || !DIGEST.test(tokenSHA256) || !DIGEST.test(scopeSHA256)) {
        throw new PreviewError(PREVIEW_NATIVE_UNCONFIRMED)
      }
      const binding = { tokenSHA256, scopeSHA256, expiresAt: new Date(snapshot.expiresAt).toISOString() }
      const before: PreviewTicket = confirmed
      const answer = await nativeCall((signal) => transport!.bind(before, binding, { signal }))
      confirmed = acceptTicket(answer, doc, before.revision + 1)
      bound = true
      if (suspended || epoch !== noted || currentKey() !== key) {
        workRequested = true
        continue
      }
      ready = { ticket: confirmed, key, epoch: noted, expiresAt: snapshot.expiresAt }
    }
  }

  function startRun(): void {
    const run = (async () => {
      try {
        await runOnce()
      } catch {
        fail()
      }
    })()
    running = run
    void run.then(() => {
      if (running === run) running = null
      if (workRequested && !failureCode && !running) startRun()
    })
  }

  function requestWork(): void {
    workRequested = true
    if (!failureCode && !running) startRun()
  }

  async function waitIdle(signal?: AbortSignal): Promise<void> {
    while (running) await waitOrAbort(running, signal)
  }

  function notifyChange(force: boolean): void {
    if (failureCode || suspended) return
    const key = currentKey()
    if (!force && key === lastKey) return
    lastKey = key
    revokeLocally()
    requestWork()
  }

  function failureError(): PreviewError {
    return new PreviewError(failureCode ?? PREVIEW_BLOCKED)
  }

  async function waitReady(signal?: AbortSignal): Promise<ReadyRecord> {
    for (;;) {
      if (signal?.aborted) throw previewCancelled()
      if (!confirmed && !failureCode) requestWork()
      await waitIdle(signal)
      if (!failureCode && !suspended && currentKey() !== lastKey) {
        notifyChange(true)
        continue
      }
      if (failureCode || suspended || !ready || ready.expiresAt <= now()) throw failureError()
      return ready
    }
  }

  const controller: PreviewAuthorization = {
    start() {
      requestWork()
      return running ?? Promise.resolve()
    },
    notify() {
      notifyChange(false)
    },
    beforeMutation() {
      notifyChange(true)
    },
    capture(): CaptureHandle | null {
      const session = currentLogicalSession()
      if (!session) return null
      const handle = Object.freeze({})
      captured.set(handle, session)
      return handle
    },
    async invalidateCaptured(handle, revoke) {
      const session = handle ? captured.get(handle) : undefined
      if (!handle || !session || session !== currentLogicalSession()) return false
      captured.delete(handle)
      retired = session
      revokeLocally()
      try {
        revoke?.()
      } catch (error) {
        console.warn('[Preview] 撤销回调失败:', error)
      } finally {
        requestWork()
      }
      await waitIdle()
      if (failureCode) throw failureError()
      return true
    },
    async suspend() {
      if (!suspended) {
        suspended = true
        revokeLocally()
        requestWork()
      }
      await waitIdle()
      if (failureCode) throw failureError()
      return confirmed
    },
    async whenReady(signal) {
      return (await waitReady(signal)).ticket
    },
    async withTicket<T>(signal: AbortSignal | undefined, callback: (use: TicketUse) => Promise<T> | T): Promise<T> {
      const record = await waitReady(signal)
      const stillCurrent = () =>
        ready === record && record.epoch === epoch && record.expiresAt > now() && record.key === currentKey()
      return useTicket(record.ticket, signal, callback, { stillCurrent, running: prepares })
    },
    status() {
      const state = failureCode
        ? 'failed'
        : suspended
          ? 'suspended'
          : ready && ready.expiresAt > now()
            ? 'ready'
            : 'blocked'
      return {
        state,
        epoch,
        pendingNative: native.pending,
        pendingPrepares: prepares.size,
        revision: confirmed ? confirmed.revision : null,
      }
    },
  }
  return Object.freeze(controller)
}
