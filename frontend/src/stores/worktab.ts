import { defineStore } from 'pinia'

export interface WorkTab {
  title: string
  path: string
  name?: string
  keepAlive?: boolean
  params?: Record<string, unknown>
  query?: Record<string, unknown>
  fixedTab?: boolean
}

export const useWorktabStore = defineStore('worktabStore', {
  state: () => ({
    current: null as WorkTab | null,
    opened: [] as WorkTab[],
  }),
  actions: {
    openTab(tab: WorkTab) {
      const index = this.opened.findIndex((t) => t.path === tab.path)
      if (index < 0) this.opened.push(tab)
      else this.opened[index] = { ...this.opened[index], ...tab }
      this.current = tab
    },
    closeAll() {
      this.opened = []
      this.current = null
    },
  },
  persist: { key: 'worktab' },
})
