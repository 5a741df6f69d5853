import { defineStore } from 'pinia'
import { markRaw } from 'vue'

export const HOME_PAGE_PATH = '/dashboard/console'

export const useMenuStore = defineStore('menuStore', {
  state: () => ({
    homePath: '',
    menuList: [] as unknown[],
    removeRouteFns: [] as Array<() => void>,
  }),
  getters: {
    effectiveHomePath: (state) => state.homePath || HOME_PAGE_PATH,
  },
  actions: {
    setHomePath(path: string) {
      this.homePath = path
    },
    setMenuList(list: unknown[]) {
      this.menuList = list
    },
    addRemoveRouteFns(fns: Array<() => void>) {
      this.removeRouteFns.push(...fns.map((fn) => markRaw(fn)))
    },
    removeAllDynamicRoutes() {
      for (const remove of this.removeRouteFns.splice(0)) {
        try {
          remove()
        } catch {
          /* route already gone */
        }
      }
    },
  },
})
