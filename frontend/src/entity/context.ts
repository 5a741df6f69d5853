import type { App, InjectionKey } from 'vue'
import { inject } from 'vue'
import type { EntityDirectory } from './directory'

export const ENTITY_DIRECTORY_KEY: InjectionKey<EntityDirectory> = Symbol('entity-directory')

let fallback: EntityDirectory | null = null

/** The directory for components created outside an app that provides one (tests, detached mounts). */
export function setDefaultEntityDirectory(directory: EntityDirectory | null): void {
  fallback = directory
}

export function useEntityDirectory(): EntityDirectory | null {
  return inject(ENTITY_DIRECTORY_KEY, null) ?? fallback
}

export function provideEntityDirectory(app: App, directory: EntityDirectory): void {
  app.provide(ENTITY_DIRECTORY_KEY, directory)
  fallback = directory
}
