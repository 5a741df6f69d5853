import type { LocationQueryRaw, RouteLocationNormalized, RouteLocationRaw } from 'vue-router'
import type { MenuEntry } from './types'
import { decideNavigation, isSuperAdmin, type GuardEffect, type GuardTarget, type RedirectTarget } from './guard'
import { registerMenuRoutes, type RouterLike } from './routeRegistration'
import type { ViewResolver } from './routeViews'
import { ROUTE_MARKER_NAME } from './builtinRoutes'
import { routeErrorOutcome, type RouteErrorChecks } from './routeErrors'
import { isText } from './paths'

/** Result of a guard: continue, cancel, or go elsewhere. */
export type NavigationResult = true | false | RouteLocationRaw

export interface RoutingRouter extends RouterLike {
  resolve(location: RouteLocationRaw): { matched: readonly unknown[] }
  replace(location: RouteLocationRaw): Promise<unknown>
}

export interface KeyValueStorage {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
  removeItem(key: string): void
}

export interface RoutingSession {
  token(): string
  /** The session's realm check: undefined when the token (and profile) belong to this client. */
  realmCheck(token: string, profile?: Record<string, unknown>): string | undefined
  isLogin(): boolean
  setLogin(value: boolean): void
  clearProfile(): void
  clearLocalSession(): void
  version(): number
  profile(): Record<string, unknown> | undefined
}

export interface RoutingMenu {
  setMenuList(list: MenuEntry[]): void
  initHomePath(): string | undefined
  getHomePath(): string
  addRemoveRouteFns(fns: Array<() => void>): void
  removeAllDynamicRoutes(): void
}

export interface RoutingUi {
  showLoading(): void
  hideLoading(): void
  isLoadingShown(): boolean
  nextTick(): Promise<void>
  startProgress(): void
  finishProgress(): void
  applyTheme(): void
  scrollMainToTop(): void
  /** The error dialog; resolves after "返回首页". */
  errorDialog(title: string, message: string, button: string): Promise<void>
}

export interface RoutingDeps extends RouteErrorChecks {
  router: RoutingRouter
  storage: KeyValueStorage
  session: RoutingSession
  menu: RoutingMenu
  views: ViewResolver
  ui: RoutingUi
  getProfile(): Promise<Record<string, unknown> | null | undefined>
  loadMenus(): Promise<MenuEntry[]>
  /** Clears the menu loader's and the profile manager's caches. */
  clearCaches(): void
  validateWorktabs(): void
  progressEnabled(): boolean
  /** Opens the work tab of the route the user arrived at. */
  openRouteTab(to: RouteLocationNormalized): void
  setPageTitle(to: RouteLocationNormalized): void
  log?: Pick<Console, 'log' | 'warn' | 'error'>
}

const ORG_GUIDE_EXEMPT = ['/org-guide', '/login', '/register']

function again(to: { path: string; query?: Record<string, unknown>; hash?: string }): RouteLocationRaw {
  return { path: to.path, query: to.query as Record<string, string>, hash: to.hash, replace: true }
}

function asLocation(target: RedirectTarget): RouteLocationRaw {
  const location: Record<string, unknown> = { path: target.path }
  if (target.query !== undefined) location.query = target.query
  if (target.hash) location.hash = target.hash
  if (target.replace) location.replace = true
  return location as RouteLocationRaw
}

/**
 * Routing state and the guards: registration of the menu as routes once per
 * session, re-registration after a reload, and the route error handler.
 */
export class RoutingController {
  private registered = false
  private running = false
  private promise: Promise<NavigationResult> | null = null
  private generation = 0
  private readonly log: Pick<Console, 'log' | 'warn' | 'error'>

  constructor(private readonly deps: RoutingDeps) {
    this.log = deps.log ?? console
  }

  isRegistered(): boolean {
    return this.registered || this.deps.storage.getItem('routeRegistered') === 'true'
  }

  isRunning(): boolean {
    return this.running
  }

  /** Forgets everything registered for the session (every session end and every login). */
  reset(): void {
    this.generation += 1
    this.registered = false
    this.running = false
    this.promise = null
    this.deps.menu.removeAllDynamicRoutes()
    this.deps.menu.setMenuList([])
    this.deps.clearCaches()
    this.deps.storage.removeItem('routeRegistered')
  }

  async beforeEach(to: RouteLocationNormalized): Promise<NavigationResult> {
    try {
      return await this.guard(to)
    } catch (error) {
      this.log.error('[路由守卫] 处理失败:', error)
      return this.handleError(error)
    }
  }

  afterEach(): void {
    this.deps.ui.finishProgress()
    this.deps.ui.scrollMainToTop()
    void this.deps.ui.nextTick().then(() => {
      if (this.deps.ui.isLoadingShown()) this.deps.ui.hideLoading()
    })
  }

  /** The route error handler: expired sessions go to login, other failures get a dialog. */
  async handleError(error: unknown): Promise<NavigationResult> {
    const outcome = routeErrorOutcome(error, this.deps)
    if (outcome.type === 'expired') {
      this.deps.session.clearLocalSession()
      await this.deps.router.replace({ path: '/login', query: { session: 'expired' } }).catch(() => undefined)
    } else if (outcome.type === 'dialog') {
      if (error && typeof error === 'object') (error as { shown?: boolean }).shown = true
      void this.deps.ui
        .errorDialog(outcome.title, outcome.message, outcome.button)
        .then(() => this.deps.router.replace('/'))
        .catch(() => undefined)
    }
    return false
  }

  private target(to: RouteLocationNormalized): GuardTarget {
    return {
      path: to.path,
      fullPath: to.fullPath,
      query: to.query as Record<string, unknown>,
      hash: to.hash,
      meta: to.meta as GuardTarget['meta'],
      // Resolved again: routes may have been added since the target was resolved.
      matched: this.resolves(to),
    }
  }

  private resolves(to: { path: string; query?: unknown; hash?: string }): boolean {
    try {
      const location = { path: to.path, query: to.query as LocationQueryRaw, hash: to.hash }
      return this.deps.router.resolve(location).matched.length > 0
    } catch {
      return false
    }
  }

  private apply(effect: GuardEffect): void {
    const { session, storage, ui } = this.deps
    switch (effect) {
      case 'startProgress':
        return ui.startProgress()
      case 'applyTheme':
        return ui.applyTheme()
      case 'clearLocalSession':
        return session.clearLocalSession()
      case 'setLoginTrue':
        return session.setLogin(true)
      case 'setLoginFalse':
        return session.setLogin(false)
      case 'clearProfile':
        return session.clearProfile()
      case 'clearRegisteredFlag':
        this.registered = false
        return storage.removeItem('routeRegistered')
      case 'clearJustRegistered':
        return storage.removeItem('justRegisteredRoute')
    }
  }

  private async guard(to: RouteLocationNormalized): Promise<NavigationResult> {
    const { session, router, storage, menu } = this.deps
    const token = session.token()
    const decision = decideNavigation({
      target: this.target(to),
      session: {
        token,
        realmError: token ? session.realmCheck(token) : undefined,
        isLogin: session.isLogin(),
        isSuperAdmin: isSuperAdmin(session.profile()),
      },
      routing: {
        registered: this.isRegistered(),
        markerPresent: router.hasRoute(ROUTE_MARKER_NAME),
        running: this.running,
        justRegistered: storage.getItem('justRegisteredRoute') === 'true',
        homePath: menu.getHomePath(),
      },
      progressEnabled: this.deps.progressEnabled(),
    })
    for (const effect of decision.effects) this.apply(effect)

    const outcome = decision.outcome
    switch (outcome.type) {
      case 'allow':
        if (outcome.openTab) this.deps.openRouteTab(to)
        this.deps.setPageTitle(to)
        return true
      case 'redirect':
        return asLocation(outcome.to)
      case 'awaitRegistration': {
        const generation = this.generation
        const version = session.version()
        await (this.promise ?? Promise.resolve(false)).catch(() => false)
        if (generation !== this.generation || version !== session.version()) return false
        return again(to)
      }
      case 'register':
        this.promise = this.register(to)
        return this.promise
    }
  }

  private async register(to: RouteLocationNormalized): Promise<NavigationResult> {
    const { session, router, storage, menu, ui } = this.deps
    const generation = this.generation
    const version = session.version()
    const current = () => generation === this.generation && version === session.version()
    this.running = true
    ui.showLoading()
    try {
      const profile = await this.deps.getProfile()
      if (!current()) return false
      if (!profile) throw new Error('无法获取用户信息')
      const realmError = session.realmCheck(session.token(), profile)
      if (realmError) throw new Error(realmError)

      const list = await this.deps.loadMenus()
      if (!current()) return false
      const { handles } = registerMenuRoutes(router, list, {
        views: this.deps.views,
        isCurrent: current,
        storeIframeRoutes: (entries) => storage.setItem('iframeRoutes', JSON.stringify(entries)),
        log: (message) => this.log.log(message),
        warn: (message) => this.log.warn(message),
      })
      menu.addRemoveRouteFns(handles)
      menu.setMenuList(list)
      if (!menu.initHomePath()) this.log.warn('[路由守卫] 未找到有效路由，使用默认首页')
      this.registered = true
      storage.setItem('routeRegistered', 'true')
      this.deps.validateWorktabs()
      await ui.nextTick()
      if (!current()) return false

      const home = menu.getHomePath()
      const superAdmin = isSuperAdmin(profile)
      const orgCode = profile.orgCode
      if (
        !superAdmin &&
        !(isText(orgCode) && orgCode !== '') &&
        !ORG_GUIDE_EXEMPT.includes(to.path) &&
        !to.path.startsWith('/auth/')
      ) {
        return { path: '/org-guide' }
      }
      if (superAdmin && to.path === '/org-guide' && home && home !== '/org-guide') return { path: home }

      if (this.resolves(to)) {
        storage.setItem('justRegisteredRoute', 'true')
        return again(to)
      }
      return { path: home }
    } catch (error) {
      if (!current()) return false
      return this.handleError(error)
    } finally {
      if (generation === this.generation) this.running = false
      ui.hideLoading()
    }
  }
}
