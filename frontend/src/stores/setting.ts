import { defineStore } from 'pinia'

export type ThemeMode = 'light' | 'dark' | 'auto'
export type Theme = 'light' | 'dark'

export const DEFAULT_PRIMARY = '#409EFF'

export const useSettingStore = defineStore('settingStore', {
  state: () => ({
    themeMode: 'light' as ThemeMode,
    theme: 'light' as Theme,
    primaryColor: DEFAULT_PRIMARY,
    showWorkTab: true,
    showProgressBar: true,
  }),
  actions: {
    setThemeMode(mode: ThemeMode, theme: Theme) {
      this.themeMode = mode
      this.theme = theme
    },
    setPrimaryColor(color: string) {
      this.primaryColor = color
    },
  },
  persist: { key: 'setting' },
})
