import { createPersistedState } from 'pinia-plugin-persistedstate'
import type { PiniaPlugin } from 'pinia'
import { DESKTOP_VERSION } from './identity'
import { realmLocalStorage, type RealmStorage } from './realmStorage'

export function persistKeyFor(name: string, version: string = DESKTOP_VERSION): string {
  return 'sys-v' + version + '-' + name
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
}

/**
 * Picks the storage key a persisted store reads and writes. Data left by an
 * earlier version is copied to the current key on first use.
 */
export function resolvePersistKey(
  name: string,
  storage: RealmStorage = realmLocalStorage,
  version: string = DESKTOP_VERSION,
): string {
  const current = persistKeyFor(name, version)
  try {
    if (storage.getItem(current)) return current
    const pattern = new RegExp('^sys-v[^-]+-' + escapeRegExp(name) + '$')
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i)
      if (key === null || key === current || !pattern.test(key)) continue
      const data = storage.getItem(key)
      if (!data) continue
      try {
        storage.setItem(current, data)
        console.log('[Storage] 已迁移数据: ' + key + ' → ' + current)
      } catch (error) {
        console.warn('[Storage] 数据迁移失败: ', error)
      }
      break
    }
  } catch (error) {
    console.warn('[Storage] 数据迁移失败: ', error)
  }
  return current
}

/** Swallows every storage failure: persistence must never break the console. */
function safeStorage(storage: RealmStorage) {
  return {
    getItem(key: string): string | null {
      try {
        return storage.getItem(key)
      } catch {
        return null
      }
    },
    setItem(key: string, value: string): void {
      try {
        storage.setItem(key, value)
      } catch {
        /* quota or privacy mode: the state simply is not kept */
      }
    },
  }
}

export function createStorePersistence(storage: RealmStorage = realmLocalStorage): PiniaPlugin {
  return createPersistedState({
    key: (name) => resolvePersistKey(name, storage),
    storage: safeStorage(storage),
    debug: false,
  })
}
