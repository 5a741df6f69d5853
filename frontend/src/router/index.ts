import type { App } from 'vue'
import { nextTick } from 'vue'
import { createRouter, createWebHashHistory, type Router } from 'vue-router'
import { SYSTEM_NAME } from '@/shell/identity'
import { desktopRuntime } from '@/desktop'
import { realmSessionStorage } from '@/shell/realmStorage'
import { applyTheme, resolveTheme } from '@/shell/theme'
import { http } from '@/http'
import { HttpError } from '@/http/HttpError'
import { cancelledError, isAuthFailure as isHttpAuthFailure, isCancelled } from '@/http/normalize'
import { useUserStore } from '@/session/userStore'
import { checkTokenRealm } from '@/session/realm'
import { setNavigator, setRoutingReset } from '@/session/hooks'
import { profileManager } from '@/session/profileManagerInstance'
import { useSettingStore } from '@/stores/setting'
import { builtinRouteRecords } from '@/navigation/builtinRoutes'
import { createViewRegistry } from '@/navigation/viewRegistry'
import { createViewResolver } from '@/navigation/routeViews'
import { RoutingController } from '@/navigation/routing'
import type { MenuLoader } from '@/navigation/menuLoader'
import type NProgress from 'nprogress'
import type { Envelope } from '@/http/envelope'
import { useMenuStore } from '@/navigation/menuStore'
import { setWorktabNavigator, useWorktabStore } from '@/navigation/worktabStore'
import { parseIframeRoutes, setIframeRouteReader, tabForRoute } from '@/navigation/routeTabs'
import { schedulePageTitle } from '@/navigation/pageTitle'
import { setPermissionProfileSource } from '@/navigation/permission'
import { viewOverrides } from '@/app/viewOverrides'
import { hideLoadingMask, isLoadingMaskShown, showLoadingMask } from '@/app/loadingMask'

export { HOME_PAGE_PATH } from '@/navigation/constants'

const views = createViewResolver(createViewRegistry(viewOverrides))

export const router: Router = createRouter({
  history: createWebHashHistory(),
  routes: builtinRouteRecords(views),
})

const isAuthFailure = (error: unknown): boolean => error instanceof HttpError && isHttpAuthFailure(error)

// The menu shaping (sections, station categories) serves a signed-in user only: it loads with
// the first menu request, keeping it out of the login page's first load.
let menuLoader: MenuLoader | null = null
let menuLoaderLoad: Promise<MenuLoader> | null = null

function loadMenuLoader(): Promise<MenuLoader> {
  menuLoaderLoad ??= import('@/navigation/menuLoader').then(({ MenuLoader, menuRequestOptions }) => {
    menuLoader = new MenuLoader({
      fetchMenus: () =>
        http.get<Envelope>({ ...menuRequestOptions(useUserStore().getToken()), showErrorMessage: false }),
      sessionVersion: () => useUserStore().sessionVersion,
      profile: () => useUserStore().info,
      isAuthFailure,
      cancelled: (message) => cancelledError(undefined, message),
    })
    return menuLoader
  })
  return menuLoaderLoad
}

// The progress bar loads the first time a navigation starts it; a navigation that ends before it
// has loaded leaves it stopped.
type ProgressBar = typeof NProgress
let progressBar: ProgressBar | null = null
let progressBarLoad: Promise<ProgressBar> | null = null
let progressRunning = false

function loadProgressBar(): Promise<ProgressBar> {
  progressBarLoad ??= Promise.all([import('nprogress'), import('nprogress/nprogress.css')]).then(([module]) => {
    const bar = module.default
    bar.configure({ easing: 'ease', speed: 600, showSpinner: false, trickleSpeed: 200, parent: 'body' })
    progressBar = bar
    return bar
  })
  return progressBarLoad
}

function startProgress(): void {
  progressRunning = true
  if (progressBar) {
    progressBar.start()
    return
  }
  loadProgressBar().then(
    (bar) => {
      if (progressRunning) bar.start()
    },
    (error) => console.warn('[路由] 进度条加载失败:', error),
  )
}

function finishProgress(): void {
  progressRunning = false
  progressBar?.done()
}

function prefersDark(): boolean {
  return window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false
}

export const routingController = new RoutingController({
  router,
  storage: realmSessionStorage,
  views,
  session: {
    token: () => useUserStore().getToken(),
    realmCheck: (token, profile) => checkTokenRealm(token, profile),
    isLogin: () => useUserStore().isLogin,
    setLogin: (value) => useUserStore().setLoginStatus(value),
    clearProfile: () => useUserStore().setUserInfo({}),
    clearLocalSession: () => useUserStore().clearLocalSession(),
    version: () => useUserStore().sessionVersion,
    profile: () => useUserStore().info as Record<string, unknown>,
  },
  menu: {
    setMenuList: (list) => useMenuStore().setMenuList(list),
    initHomePath: () => useMenuStore().initHomePath(),
    getHomePath: () => useMenuStore().getHomePath(),
    addRemoveRouteFns: (fns) => useMenuStore().addRemoveRouteFns(fns),
    removeAllDynamicRoutes: () => useMenuStore().removeAllDynamicRoutes(),
  },
  ui: {
    showLoading: () => showLoadingMask(),
    hideLoading: () => hideLoadingMask(),
    isLoadingShown: () => isLoadingMaskShown(),
    nextTick: () => nextTick(),
    startProgress,
    finishProgress,
    applyTheme: () => {
      const settings = useSettingStore()
      const theme = resolveTheme(settings.systemThemeMode, prefersDark())
      settings.setThemeMode(settings.systemThemeMode, theme)
      applyTheme(theme, settings.systemThemeColor)
    },
    scrollMainToTop: () => document.getElementById('app-main')?.scrollTo?.(0, 0),
    errorDialog: async (title, message, button) => {
      const { alertDialog } = await import('@/app/dialogs')
      await alertDialog(title, message, button)
    },
  },
  getProfile: () => profileManager.getUserInfo(useUserStore()) as Promise<Record<string, unknown>>,
  loadMenus: () => loadMenuLoader().then((loader) => loader.loadMenus()),
  clearCaches: () => {
    menuLoader?.clearCache()
    profileManager.clearCache()
  },
  validateWorktabs: () => {
    useWorktabStore().validateWorktabs(router)
  },
  progressEnabled: () => useSettingStore().showNprogress,
  openRouteTab: (to) => {
    const tab = tabForRoute(
      { path: to.path, name: to.name, params: to.params, query: to.query, meta: to.meta },
      {
        showWorkTab: useSettingStore().showWorkTab,
        homePath: useMenuStore().getHomePath(),
        iframeRoutes: parseIframeRoutes(realmSessionStorage.getItem('iframeRoutes')),
      },
    )
    if (tab) useWorktabStore().openTab(tab)
  },
  // the window's title names the application as the host (and its tools panel) does
  setPageTitle: (to) => schedulePageTitle(to.meta.title, desktopRuntime.info?.name || SYSTEM_NAME),
  isAuthFailure,
  isCancelled,
})

/** Forgets everything the routing built for a session (called whenever a session ends or starts). */
export function resetRoutingState(): void {
  routingController.reset()
}

export function initRouter(app: App): void {
  router.beforeEach((to) => routingController.beforeEach(to))
  router.afterEach(() => routingController.afterEach())
  setRoutingReset(resetRoutingState)
  setNavigator((location, replace) => (replace ? router.replace(location) : router.push(location)))
  setWorktabNavigator((target) => router.push(target as Parameters<Router['push']>[0]))
  setIframeRouteReader(() => realmSessionStorage.getItem('iframeRoutes'))
  setPermissionProfileSource(() => useUserStore().info as Record<string, unknown>)
  app.use(router)
}
