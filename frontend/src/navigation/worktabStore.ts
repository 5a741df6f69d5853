import { defineStore } from 'pinia'
import type { WorkTab } from './types'
import { useMenuStore } from './menuStore'
import * as tabs from './worktabs'

export type TabNavigator = (target: tabs.TabTarget) => Promise<unknown> | unknown

let navigator: TabNavigator | null = null

/** The router's push, given once the router exists. */
export function setWorktabNavigator(fn: TabNavigator | null): void {
  navigator = fn
}

/** Opening a tab goes to its path and query. */
export async function openTabRoute(target: tabs.TabTarget | null | undefined): Promise<void> {
  if (!target || !target.path) {
    console.warn('尝试跳转到无效路径的标签页')
    return
  }
  if (!navigator) return
  try {
    await navigator(target)
  } catch (error) {
    console.error('路由跳转失败:', error)
  }
}

function context(): tabs.WorktabContext {
  const menu = useMenuStore()
  return { workspaceOf: (path) => menu.getWorkspace(path), homePath: menu.getHomePath() }
}

function settle(result: tabs.WorktabResult): tabs.WorktabResult {
  if (!result.ok && result.message) console.warn(result.message)
  if (result.open) void openTabRoute(result.open)
  return result
}

export const useWorktabStore = defineStore('worktabStore', {
  state: (): tabs.WorktabState => tabs.createWorktabState(),
  actions: {
    openTab(tab: WorkTab) {
      return settle(tabs.openTab(this.$state, tab, context()))
    },
    removeTab(path: string) {
      return settle(tabs.removeTab(this.$state, path, context()))
    },
    removeLeft(path: string) {
      return settle(tabs.removeLeft(this.$state, path))
    },
    removeRight(path: string) {
      return settle(tabs.removeRight(this.$state, path))
    },
    removeOthers(path: string) {
      return settle(tabs.removeOthers(this.$state, path))
    },
    removeAll() {
      return settle(tabs.removeAll(this.$state, context()))
    },
    toggleFixedTab(path: string) {
      return settle(tabs.toggleFixedTab(this.$state, path))
    },
    validateWorktabs(router: tabs.TabRouteResolver) {
      const result = tabs.validateWorktabs(this.$state, router)
      for (const message of result.messages) console.warn(message)
      return result
    },
    clearAll() {
      this.current = null
      this.opened = []
      this.keepAliveExclude = []
    },
    getStateSnapshot(): tabs.WorktabState {
      return JSON.parse(JSON.stringify(this.$state)) as tabs.WorktabState
    },
    findTabIndex(path: string) {
      return tabs.findTabIndex(this.$state, path)
    },
    getTab(path: string): WorkTab | undefined {
      return this.opened[tabs.findTabIndex(this.$state, path)]
    },
    isTabClosable(path: string) {
      return tabs.isTabClosable(this.$state, path)
    },
    addKeepAliveExclude(name: string) {
      tabs.addKeepAliveExclude(this.$state, name)
    },
    removeKeepAliveExclude(name: string) {
      tabs.removeKeepAliveExclude(this.$state, name)
    },
    markTabsToRemove(list: WorkTab[]) {
      tabs.markTabsToRemove(this.$state, list)
    },
    getTabTitle(path: string) {
      return tabs.getTabTitle(this.$state, path)
    },
    updateTabTitle(path: string, title: string) {
      tabs.updateTabTitle(this.$state, path, title)
    },
    resetTabTitle(path: string) {
      tabs.resetTabTitle(this.$state, path)
    },
  },
  persist: { key: 'worktab' },
})

export type WorktabStore = ReturnType<typeof useWorktabStore>
