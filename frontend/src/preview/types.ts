export interface PreviewDocument {
  readonly generation: number
  readonly serverGeneration: number
  readonly nonce: string
}

export interface PreviewTicket {
  readonly document: PreviewDocument
  readonly revision: number
}

export interface PreviewBinding {
  tokenSHA256: string
  scopeSHA256: string
  expiresAt: string
}

export interface SessionSnapshot {
  token: string
  logicalSession: string
  expiresAt: number
  scope: string
}

export interface NativeCallOptions {
  signal: AbortSignal
}

export interface PreviewTransport {
  claim(document: PreviewDocument, options: NativeCallOptions): Promise<unknown>
  bind(ticket: PreviewTicket, binding: PreviewBinding, options: NativeCallOptions): Promise<unknown>
  invalidate(ticket: PreviewTicket, options: NativeCallOptions): Promise<unknown>
}

export interface TicketUse {
  signal: AbortSignal | undefined
  headers: Record<string, string>
  assertCurrent: () => void
}

export interface PreviewStatus {
  state: 'failed' | 'suspended' | 'ready' | 'blocked' | 'web-pass-through'
  epoch?: number
  pendingNative?: number
  pendingPrepares?: number
  revision?: number | null
}

export type CaptureHandle = object

export interface PreviewAuthorization {
  start(): Promise<void>
  notify(): void
  beforeMutation(): void
  capture(): CaptureHandle | null
  invalidateCaptured(handle: CaptureHandle | null | undefined, revoke?: () => void): Promise<boolean>
  suspend(): Promise<PreviewTicket | undefined>
  whenReady(signal?: AbortSignal): Promise<PreviewTicket | null>
  withTicket<T>(signal: AbortSignal | undefined, callback: (use: TicketUse) => Promise<T> | T): Promise<T>
  status(): PreviewStatus
}
