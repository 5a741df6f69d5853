import { inject, type ComputedRef, type InjectionKey, type Ref } from 'vue'
import type { KnowledgeRequest } from '../api'
import type { PreviewKeeper } from '../preview'
import type { KnowledgeFile } from '../attachments'
import type { Staleness } from '../staleness'

export interface Me {
  canManage: boolean
  name: string
}

export interface Manufacturer {
  id: number
  name: string
  description?: string
  website?: string
  phone?: string
  email?: string
  address?: string
  status?: string
  version?: number
}

export interface Resource {
  id: number
  title: string
  kind: string
  status: string
  version: number
  attachments?: KnowledgeFile[]
  review?: { canSubmit?: boolean; canWithdraw?: boolean }
  reviewHistory?: { action: string; actor: string; time: string; version: number; reason?: string }[]
  [key: string]: unknown
}

export interface Topic {
  id: number
  title: string
  deviceModel?: string
  content?: string
  status?: string
  locked?: boolean
  version: number
  authorName?: string
  createTime?: string
  canReview?: boolean
  mine?: boolean
}

/** What the hub page shares with its parts. */
export interface HubContext {
  request: KnowledgeRequest
  staleness: Staleness
  loggedIn: ComputedRef<boolean>
  me: Ref<Me | null>
  canManage: ComputedRef<boolean>
  manufacturers: Ref<Manufacturer[]>
  keeper: PreviewKeeper
  /** Raised whenever a preview entry changes (the keeper itself is not reactive). */
  previewTick: Ref<number>
  /** Runs one load or action under a staleness token; stale answers reject with StaleAnswerError. */
  tracked<T>(family: string, run: () => Promise<T>): Promise<T>
  /** Shows a failure in the page's error line (stale answers are dropped silently). */
  fail(error: unknown): void
  clearError(): void
  /** Re-reads the list (after actions). */
  reloadList(): void
  refreshUnread(): void
  openResource(id: number): void
  openTopic(id: number): void
  consoleAddress: string
}

export const HUB: InjectionKey<HubContext> = Symbol('knowledge-hub')

export function useHub(): HubContext {
  const hub = inject(HUB)
  if (!hub) throw new Error('knowledge: hub context missing')
  return hub
}

/** The platform's public web console, used in share links (a deployment setting). */
export { PUBLIC_CONSOLE_ADDRESS } from '@/shell/publicLinks'
