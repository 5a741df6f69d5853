import { realmLocalStorage, type RealmStorage } from '@/shell/realmStorage'
import { cancelledError, isAuthFailure, normalizeFailure } from '@/http/normalize'
import type { UserProfile } from './profile'
import { readStoredProfile, removeStoredProfile, writeStoredProfile } from './storedProfile'

export const PROFILE_CACHE_MS = 300000
const STALE_MESSAGE = '用户资料请求已失效'

export interface ProfileStore {
  sessionVersion: number
  info: Record<string, unknown>
  setUserInfo(info: UserProfile): void
}

export interface ProfileManagerDeps {
  fetchProfile: () => Promise<UserProfile>
  storage?: RealmStorage
  now?: () => number
}

/** Hands out the user profile, from memory or storage while younger than five minutes. */
export class ProfileManager {
  private boundStore: ProfileStore | null = null
  private boundVersion = -1
  private generation = 0
  private sequence = 0
  private memoryAt: number | null = null
  private readonly storage: RealmStorage
  private readonly now: () => number

  constructor(private readonly deps: ProfileManagerDeps) {
    this.storage = deps.storage ?? realmLocalStorage
    this.now = deps.now ?? Date.now
  }

  clearCache(): void {
    this.generation += 1
    this.memoryAt = null
    try {
      removeStoredProfile(this.storage)
    } catch {
      /* storage unavailable */
    }
  }

  private storedProfile(): UserProfile | undefined {
    try {
      const stored = readStoredProfile(this.storage)
      if (!stored) return undefined
      const { profile: parsed, at } = stored
      if (!Number.isFinite(at) || this.now() - at >= PROFILE_CACHE_MS || this.now() < at) return undefined
      if (!parsed || typeof parsed !== 'object' || !(parsed.userId || parsed.username)) return undefined
      return parsed
    } catch {
      return undefined
    }
  }

  private bind(store: ProfileStore): void {
    if (this.boundStore === store && this.boundVersion === store.sessionVersion) return
    // Another session: forget what was held for the last one. The first binding of a page
    // load has nothing to forget, so the stored profile of the reloaded session stays usable.
    if (this.boundStore !== null) this.clearCache()
    this.boundStore = store
    this.boundVersion = store.sessionVersion
  }

  /** Holds the profile a login just read for its new session, so the guards do not read it again. */
  remember(store: ProfileStore, profile: UserProfile): void {
    this.bind(store)
    this.generation += 1
    const at = this.now()
    this.memoryAt = at
    try {
      writeStoredProfile(profile, at, this.storage)
    } catch {
      /* storage unavailable: memory still holds it */
    }
  }

  async getUserInfo(store: ProfileStore, force = false): Promise<UserProfile> {
    this.bind(store)
    const version = store.sessionVersion
    const generation = this.generation

    if (!force) {
      const info = store.info
      const fresh = this.memoryAt !== null && this.now() - this.memoryAt < PROFILE_CACHE_MS
      if (info && (info.userId || info.username || info.userName) && fresh) return info as UserProfile
      const stored = this.storedProfile()
      if (stored) {
        store.setUserInfo(stored)
        return stored
      }
    }

    const sequence = ++this.sequence
    const current = () =>
      this.boundStore === store &&
      this.boundVersion === version &&
      store.sessionVersion === version &&
      this.generation === generation &&
      this.sequence === sequence

    let profile: UserProfile
    try {
      profile = await this.deps.fetchProfile()
    } catch (failure) {
      if (!current()) throw cancelledError(undefined, STALE_MESSAGE)
      console.warn('[Profile] 获取用户信息失败:', failure)
      if (isAuthFailure(normalizeFailure(failure))) this.clearCache()
      throw failure
    }
    if (!current()) throw cancelledError(undefined, STALE_MESSAGE)
    store.setUserInfo(profile)
    if (!current()) throw cancelledError(undefined, STALE_MESSAGE)
    const at = this.now()
    this.memoryAt = at
    writeStoredProfile(profile, at, this.storage)
    return profile
  }
}
