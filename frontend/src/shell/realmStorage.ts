import { STORAGE_PREFIX } from './identity'

export interface RealmStorage {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
  removeItem(key: string): void
  key(index: number): string | null
  readonly length: number
  clear(): void
}

/**
 * A storage view that only sees keys carrying the realm prefix. The key set is
 * read again from the underlying storage on every call, so writes made by
 * other code (or another tab) are always visible.
 */
export function createRealmStorage(
  getBacking: () => Storage | null | undefined,
  prefix: string = STORAGE_PREFIX,
): RealmStorage {
  const backing = (): Storage | null => {
    try {
      return getBacking() ?? null
    } catch {
      return null
    }
  }
  const prefixedKeys = (): string[] => {
    const s = backing()
    if (!s) return []
    const keys: string[] = []
    for (let i = 0; i < s.length; i++) {
      const k = s.key(i)
      if (k !== null && k.startsWith(prefix)) keys.push(k)
    }
    return keys
  }
  return {
    getItem(key) {
      const s = backing()
      return s ? s.getItem(prefix + key) : null
    },
    setItem(key, value) {
      backing()?.setItem(prefix + key, value)
    },
    removeItem(key) {
      backing()?.removeItem(prefix + key)
    },
    key(index) {
      const k = prefixedKeys()[index]
      return k === undefined ? null : k.slice(prefix.length)
    },
    get length() {
      return prefixedKeys().length
    },
    clear() {
      const s = backing()
      if (!s) return
      for (const k of prefixedKeys()) s.removeItem(k)
    },
  }
}

export const realmLocalStorage: RealmStorage = createRealmStorage(() => window.localStorage)
export const realmSessionStorage: RealmStorage = createRealmStorage(() => window.sessionStorage)
