import { createApp, defineAsyncComponent, nextTick } from 'vue'
import { createPinia } from 'pinia'
import 'element-plus/theme-chalk/dark/css-vars.css'
import App from './App.vue'
import { installDesktopRuntime, loadShellRuntimeScript, currentServerStamp, nativeFetch, resetDesktopOperations } from '@/desktop'
import { createStorePersistence } from '@/shell/persistence'
import { installGlobalErrorHandlers } from '@/shell/globalErrors'
import { ripple } from '@/shell/ripple'
import { ledgerWrite } from '@/shared/presence'
import { applyTheme, resolveTheme } from '@/shell/theme'
import { useUserStore } from '@/session/userStore'
import { useSettingStore } from '@/stores/setting'
import { startDesktopPreview } from '@/preview/startup'
import { initRouter } from '@/router'
import { registerIcons } from '@/shell/icons'
import { installEntityDirectory } from '@/app/entityDirectory'

async function boot(): Promise<void> {
  // the desktop runtime comes first; the console mounts whether or not it succeeded
  try {
    await installDesktopRuntime(loadShellRuntimeScript)
  } catch (error) {
    console.error('[Desktop] 运行时启动失败:', error)
  }
  try {
    const app = createApp(App)
    app.component('UnifiedPagination', defineAsyncComponent(() => import('@/http/UnifiedPagination.vue')))
    const pinia = createPinia()
    pinia.use(createStorePersistence())
    app.use(pinia)

    const settings = useSettingStore()
    const prefersDark = window.matchMedia?.('(prefers-color-scheme: dark)').matches ?? false
    const theme = resolveTheme(settings.systemThemeMode, prefersDark)
    settings.setThemeMode(settings.systemThemeMode, theme)
    applyTheme(theme, settings.systemThemeColor)

    startDesktopPreview(useUserStore(), {
      document: (window as unknown as { __corvanePreviewDocument?: unknown }).__corvanePreviewDocument,
      nativeFetch: (input, init) => nativeFetch(input, init),
      serverIdentity: currentServerStamp,
      resetInPageOperations: resetDesktopOperations,
    })
    installEntityDirectory(app)
    initRouter(app)
    app.directive('ledger-write', ledgerWrite)
    app.directive('ripple', ripple)
    installGlobalErrorHandlers(app)
    registerIcons(app)
    app.mount('#app')
    await nextTick()
    console.log('应用启动成功')
  } catch (error) {
    console.error('应用启动失败:', error)
  }
}

void boot()
