import { defineAsyncComponent, type App } from 'vue'
import { http } from '@/http'
import { useUserStore } from '@/session/userStore'
import { createEntityDirectory, type EntityDirectory } from '@/entity/directory'
import { createEntityLoaders } from '@/entity/loaders'
import { provideEntityDirectory } from '@/entity/context'

/**
 * The one name directory of the application, bound to the signed-in identity.
 * Its two components are registered globally but load with the first page
 * that uses them, so the login page does not carry their select code.
 */
export function installEntityDirectory(app: App): EntityDirectory {
  const directory = createEntityDirectory({
    identity: () => {
      const store = useUserStore()
      const info = store.info as Record<string, unknown>
      return {
        userCode: info.userCode,
        orgCode: info.orgCode,
        orgName: info.orgName,
        orgType: info.orgType,
        platformCode: info.platformCode,
        selectedPlatformCode: info.selectedPlatformCode ?? info.platformCode,
        role: info.role,
        roles: info.roles,
        accessToken: store.accessToken,
      }
    },
    loaders: createEntityLoaders(http),
  })
  provideEntityDirectory(app, directory)
  app.component('EntityNameCode', defineAsyncComponent(() => import('@/entity/EntityNameCode.vue')))
  app.component('EntitySelect', defineAsyncComponent(() => import('@/entity/EntitySelect.vue')))
  return directory
}
