import { defineStore } from 'pinia'
import { markRaw } from 'vue'
import type { MenuEntry, Workspace } from './types'
import { HOME_PAGE_PATH } from './constants'
import { buildNavigationMenu, computeWorkspaces, findWorkspace, navigationPathOf } from './workspaces'
import { findHomePath } from './menuQueries'

export const useMenuStore = defineStore('menuStore', {
  state: () => ({
    menuList: [] as MenuEntry[],
    homePath: HOME_PAGE_PATH,
    menuWidth: 240,
    removeRouteFns: [] as Array<() => void>,
  }),
  getters: {
    workspaces(state): Workspace[] {
      return computeWorkspaces(state.menuList as MenuEntry[])
    },
    navigationMenuList(): MenuEntry[] {
      return buildNavigationMenu(this.menuList as MenuEntry[], this.workspaces)
    },
  },
  actions: {
    setMenuList(list: MenuEntry[]) {
      this.menuList = list
      this.homePath = HOME_PAGE_PATH
    },
    getHomePath(): string {
      return this.homePath || HOME_PAGE_PATH
    },
    setHomePath(path: string) {
      this.homePath = path
    },
    /** Home becomes the menu's first page; without one the default stays. */
    initHomePath(): string | undefined {
      const found = findHomePath(this.menuList as MenuEntry[])
      if (found) this.homePath = found
      return found
    },
    setMenuWidth(width: number) {
      this.menuWidth = width
    },
    getWorkspace(path: string): Workspace | undefined {
      return findWorkspace(this.workspaces, path)
    },
    getNavigationPath(path: string): string {
      return navigationPathOf(this.workspaces, path)
    },
    addRemoveRouteFns(fns: Array<() => void>) {
      this.removeRouteFns.push(...fns.map((fn) => markRaw(fn)))
    },
    removeAllDynamicRoutes() {
      for (const remove of this.removeRouteFns.splice(0)) {
        try {
          remove()
        } catch {
          /* the route is gone already */
        }
      }
    },
    clearRemoveRouteFns() {
      this.removeRouteFns = []
    },
  },
})

export type MenuStore = ReturnType<typeof useMenuStore>
