import { computed, effectScope, reactive, watch, type ComputedRef } from 'vue'
import { cleanEntityName, codeText, type EntityKind } from './names'

export const ENTITY_KINDS: readonly EntityKind[] = ['station', 'organization']
export const RELOAD_AFTER_MS = 60000
export const LOAD_FAILED_TEXT = '名称加载失败'

export interface EntityEntry {
  code: string
  name: string
  orgCode?: string
  orgType?: string
}

export interface KindState {
  rows: EntityEntry[]
  loading: boolean
  error: string
  loadedAt: number
}

/** Who the names are loaded for; the directory belongs to exactly one identity. */
export interface EntityIdentity {
  userCode?: unknown
  orgCode?: unknown
  orgName?: unknown
  orgType?: unknown
  platformCode?: unknown
  selectedPlatformCode?: unknown
  role?: unknown
  roles?: unknown
  accessToken?: unknown
}

/** The identity's scope key, or null without a user code. */
export function scopeKey(identity: EntityIdentity | null | undefined): string | null {
  if (!identity || typeof identity.userCode !== 'string' || identity.userCode === '') return null
  const roles = Array.isArray(identity.roles) ? identity.roles : identity.roles ?? null
  return JSON.stringify([
    identity.userCode,
    identity.orgCode ?? null,
    identity.platformCode ?? null,
    identity.selectedPlatformCode ?? null,
    identity.role ?? null,
    roles,
    identity.accessToken ?? null,
  ])
}

export type EntityLoader = (identity: EntityIdentity) => Promise<unknown>

export interface EntityDirectoryDeps {
  identity: () => EntityIdentity | null | undefined
  loaders: Record<EntityKind, EntityLoader>
  now?: () => number
}

export interface EntityDirectory {
  readonly state: Readonly<Record<EntityKind, KindState>>
  readonly scope: ComputedRef<string | null>
  ensure(kind: EntityKind, force?: boolean): Promise<void>
  name(kind: EntityKind, code: unknown): string
  dispose(): void
}

/** One entry per code; a later item replaces an earlier one. */
export function toEntries(kind: EntityKind, result: unknown): EntityEntry[] {
  if (!Array.isArray(result)) throw new Error('names: result is not a list')
  const byCode = new Map<string, EntityEntry>()
  for (const item of result) {
    if (!item || typeof item !== 'object') continue
    const raw = item as Record<string, unknown>
    const code = codeText(raw.code)
    const name = cleanEntityName(raw.name, code)
    if (!code || !name) continue
    const entry: EntityEntry = { code, name }
    if (kind === 'station' && typeof raw.orgCode === 'string') entry.orgCode = raw.orgCode
    if (kind === 'organization' && typeof raw.orgType === 'string') entry.orgType = raw.orgType
    byCode.delete(code)
    byCode.set(code, entry)
  }
  return [...byCode.values()]
}

const emptyState = (): KindState => ({ rows: [], loading: false, error: '', loadedAt: 0 })

export function createEntityDirectory(deps: EntityDirectoryDeps): EntityDirectory {
  const now = deps.now ?? Date.now
  const state = reactive<Record<EntityKind, KindState>>({ station: emptyState(), organization: emptyState() })
  const inflight: Record<EntityKind, Promise<void> | null> = { station: null, organization: null }
  let boundScope: string | null = null

  const reset = () => {
    for (const kind of ENTITY_KINDS) {
      Object.assign(state[kind], emptyState())
      inflight[kind] = null
    }
  }
  /** Brings the state to the identity's scope; a new scope starts empty. */
  const syncScope = (): string | null => {
    const scope = scopeKey(deps.identity())
    if (scope !== boundScope) {
      boundScope = scope
      reset()
    }
    return scope
  }

  const effects = effectScope(true)
  const scope = effects.run(() => {
    const current = computed(() => scopeKey(deps.identity()))
    watch(current, () => syncScope(), { flush: 'sync' })
    return current
  }) as ComputedRef<string | null>
  syncScope()

  const load = async (kind: EntityKind, scopeAtStart: string) => {
    const entry = state[kind]
    let rows: EntityEntry[] = []
    let failed = false
    try {
      rows = toEntries(kind, await deps.loaders[kind](deps.identity() ?? {}))
    } catch {
      failed = true
    }
    if (scopeKey(deps.identity()) !== scopeAtStart || boundScope !== scopeAtStart) return
    entry.rows = failed ? [] : rows
    entry.error = failed ? LOAD_FAILED_TEXT : ''
    entry.loading = false
    entry.loadedAt = now()
  }

  return {
    state,
    scope,
    async ensure(kind, force = false) {
      const current = syncScope()
      if (current === null) return
      const running = inflight[kind]
      if (running) return running
      const entry = state[kind]
      if (!force && entry.loadedAt > 0 && now() - entry.loadedAt < RELOAD_AFTER_MS) return
      entry.loading = true
      entry.error = ''
      const run = load(kind, current)
      inflight[kind] = run
      try {
        await run
      } finally {
        if (inflight[kind] === run) inflight[kind] = null
      }
    },
    name(kind, code) {
      const key = codeText(code)
      if (!key || scopeKey(deps.identity()) !== boundScope) return ''
      return state[kind].rows.find((row) => row.code === key)?.name ?? ''
    },
    dispose() {
      effects.stop()
    },
  }
}
