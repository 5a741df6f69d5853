import type { App } from 'vue'
import { httpClient } from '@/http'
import { useUserStore } from '@/session/userStore'
import { createEntityDirectory, createEntityLoaders, registerEntityComponents, type EntityDirectory } from '@/entity'

/** The one name directory of the application, bound to the signed-in identity. */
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
    loaders: createEntityLoaders(httpClient),
  })
  registerEntityComponents(app, directory)
  return directory
}
