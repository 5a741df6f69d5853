import type { App } from 'vue'
import { createRouter, createWebHashHistory, type Router } from 'vue-router'
import NProgress from 'nprogress'
import 'nprogress/nprogress.css'
import { SYSTEM_NAME } from '@/shell/identity'
import { realmSessionStorage } from '@/shell/realmStorage'
import { applyTheme, resolveTheme } from '@/shell/theme'
import { useUserStore } from '@/session/userStore'
import { useSettingStore } from '@/stores/setting'
import { useMenuStore } from '@/stores/menu'
import { checkTokenRealm } from '@/session/realm'
import { setNavigator, setRoutingReset } from '@/session/hooks'
import { profileManager } from '@/session/profileManagerInstance'
import { builtInRoutes, notFoundRoute } from './routes'
import { safeReturnPath } from './safeReturnPath'

export { HOME_PAGE_PATH } from '@/stores/menu'

export const router: Router = createRouter({
  history: createWebHashHistory(),
  routes: [...builtInRoutes, notFoundRoute],
})

function isPublic(meta: Record<string, unknown>): boolean {
  return meta.noLogin === true
}

/** Forgets everything the routing built for a session (called whenever a session ends or starts). */
export function resetRoutingState(): void {
  const menu = useMenuStore()
  menu.removeAllDynamicRoutes()
  menu.setMenuList([])
  profileManager.clearCache()
  realmSessionStorage.removeItem('routeRegistered')
}

function installGuards(r: Router): void {
  r.beforeEach((to) => {
    try {
      const settings = useSettingStore()
      if (settings.showProgressBar) NProgress.start()
      if (to.meta.setTheme) {
        const prefersDark = window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false
        applyTheme(resolveTheme(settings.themeMode, prefersDark), settings.primaryColor)
      }
      const store = useUserStore()
      const token = store.getToken()
      if (token && checkTokenRealm(token)) {
        store.clearLocalSession()
        if (to.path === '/login') return true
        const redirect = safeReturnPath(to.fullPath)
        return { path: '/login', query: redirect ? { session: 'expired', redirect } : { session: 'expired' } }
      }
      if (!token) {
        if (to.path !== '/login' && !isPublic(to.meta)) {
          store.setLoginStatus(false)
          store.setUserInfo({})
          const redirect = safeReturnPath(to.fullPath)
          return redirect ? { path: '/login', query: { redirect } } : { path: '/login' }
        }
        return true
      }
      if (!store.isLogin) store.setLoginStatus(true)
      if (to.path === '/') return { path: useMenuStore().effectiveHomePath, replace: true }
      return true
    } catch (error) {
      console.error('[路由守卫] 处理失败:', error)
      return false
    }
  })
  r.afterEach((to) => {
    NProgress.done()
    document.getElementById('app-main')?.scrollTo?.(0, 0)
    const title = to.meta.title
    if (typeof title === 'string' && title) {
      setTimeout(() => {
        const text = title.startsWith('menus.') ? title.split('.').pop() : title
        document.title = text + ' - ' + SYSTEM_NAME
      }, 150)
    }
  })
}

export function initRouter(app: App): void {
  NProgress.configure({ easing: 'ease', speed: 600, showSpinner: false, trickleSpeed: 200, parent: 'body' })
  installGuards(router)
  setRoutingReset(resetRoutingState)
  setNavigator((location, replace) => (replace ? router.replace(location) : router.push(location)))
  app.use(router)
}
