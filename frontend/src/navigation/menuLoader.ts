import type { MenuEntry } from './types'
import { canManageCustomers, shapeMenu } from './menuShape'
import type { Envelope } from '@/http/envelope'

export const MENU_CACHE_MS = 300000
export const MENU_SETTLE_MS = 300
export const MENU_URL = 'auth-service/menus/user-routes'

/** Options of the menu request, for the console's HTTP client. */
export function menuRequestOptions(token: string) {
  return {
    url: MENU_URL,
    method: 'get' as const,
    params: { menuClient: 'BUSINESS' },
    headers: { Authorization: 'Bearer ' + token, 'X-App-Client': 'BUSINESS' },
  }
}

export interface MenuLoaderDeps {
  /** Sends the menu request and returns the server's envelope. */
  fetchMenus: () => Promise<Envelope>
  sessionVersion: () => number
  /** Current profile; decides whether customer pages are derived. */
  profile: () => { orgCode?: unknown; role?: unknown; roles?: unknown } | null | undefined
  isAuthFailure: (error: unknown) => boolean
  /** Builds the failure for a result that arrived too late. */
  cancelled: (message: string) => Error
  now?: () => number
  delay?: (ms: number) => Promise<void>
  log?: (message: string) => void
}

interface CacheEntry {
  menu: MenuEntry[]
  at: number
  version: number
}

export class MenuLoader {
  private cache: CacheEntry | null = null
  private generation = 0
  private requestNumber = 0
  private readonly now: () => number
  private readonly delay: (ms: number) => Promise<void>
  private readonly log: (message: string) => void

  constructor(private readonly deps: MenuLoaderDeps) {
    this.now = deps.now ?? Date.now
    this.delay = deps.delay ?? ((ms) => new Promise((resolve) => setTimeout(resolve, ms)))
    this.log = deps.log ?? ((message) => console.log(message))
  }

  clearCache(): void {
    this.cache = null
    this.generation += 1
  }

  async loadMenus(force = false): Promise<MenuEntry[]> {
    const version = this.deps.sessionVersion()
    if (this.cache && this.cache.version !== version) this.cache = null
    if (!force && this.cache && this.now() - this.cache.at < MENU_CACHE_MS) {
      this.log('[MenuLoader] 使用缓存的菜单数据')
      return this.cache.menu
    }
    const generation = this.generation
    const request = ++this.requestNumber
    const current = () =>
      this.deps.sessionVersion() === version && this.generation === generation && this.requestNumber === request
    const stale = () => this.deps.cancelled('菜单请求已失效')

    try {
      const answer = await this.deps.fetchMenus()
      if (!current()) throw stale()
      if (!answer || Number(answer.code) !== 200) {
        const message = answer && typeof answer.message === 'string' && answer.message !== '' ? answer.message : '获取菜单失败'
        throw new Error(message)
      }
      await this.delay(MENU_SETTLE_MS)
      if (!current()) throw stale()
      const menu = shapeMenu(answer.data, { canManageCustomers: canManageCustomers(this.deps.profile()) })
      if (menu.length === 0) throw new Error('菜单数据为空')
      this.cache = { menu, at: this.now(), version }
      return menu
    } catch (error) {
      if (this.deps.isAuthFailure(error)) this.clearCache()
      throw error
    }
  }
}
