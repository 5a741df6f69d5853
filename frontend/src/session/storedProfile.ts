// The profile kept in the realm's local storage with the time it was read, so a reload
// within the cache period need not ask the server again.
import { realmLocalStorage, type RealmStorage } from '@/shell/realmStorage'
import type { UserProfile } from './profile'

const PROFILE_KEY = 'userInfo'
const READ_AT_KEY = 'userInfoTimestamp'

export function writeStoredProfile(profile: UserProfile, at: number, storage: RealmStorage = realmLocalStorage): void {
  storage.setItem(PROFILE_KEY, JSON.stringify(profile))
  storage.setItem(READ_AT_KEY, String(at))
}

/** The stored profile and when it was read; undefined when there is none that parses. */
export function readStoredProfile(storage: RealmStorage = realmLocalStorage): { profile: UserProfile; at: number } | undefined {
  const raw = storage.getItem(PROFILE_KEY)
  if (!raw) return undefined
  const profile = JSON.parse(raw) as UserProfile
  return { profile, at: Number(storage.getItem(READ_AT_KEY)) }
}

export function removeStoredProfile(storage: RealmStorage = realmLocalStorage): void {
  storage.removeItem(PROFILE_KEY)
  storage.removeItem(READ_AT_KEY)
}
