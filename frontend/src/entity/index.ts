import type { App } from 'vue'
import EntityNameCode from './EntityNameCode.vue'
import EntitySelect from './EntitySelect.vue'
import type { EntityDirectory } from './directory'
import { provideEntityDirectory } from './context'

export { EntityNameCode, EntitySelect }
export * from './names'
export * from './directory'
export * from './loaders'
export * from './select'
export * from './nameCode'
export { ENTITY_DIRECTORY_KEY, setDefaultEntityDirectory, useEntityDirectory } from './context'

/** Makes the directory available to the app and registers both components globally. */
export function registerEntityComponents(app: App, directory: EntityDirectory): void {
  provideEntityDirectory(app, directory)
  app.component('EntityNameCode', EntityNameCode)
  app.component('EntitySelect', EntitySelect)
}
