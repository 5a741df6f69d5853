import { defineStore } from 'pinia'

export type ThemeMode = 'light' | 'dark' | 'auto'
export type Theme = 'light' | 'dark'
export type MenuType = 'left' | 'top' | 'top-left' | 'dual-menu'
export type MenuThemeType = 'design' | 'dark' | 'light'
export type TabStyle = 'tab-default' | 'tab-card' | 'tab-google'
export type PageTransition = '' | 'fade' | 'slide-left' | 'slide-bottom' | 'slide-top'
export type ContainerWidth = '100%' | '1200px'

export const DEFAULT_PRIMARY = '#5D87FF'
export const THEME_COLORS: readonly string[] = Object.freeze([
  '#5D87FF',
  '#B48DF3',
  '#1D84FF',
  '#60C041',
  '#38C0FC',
  '#F9901F',
  '#FF80C8',
])

export const useSettingStore = defineStore('settingStore', {
  state: () => ({
    menuType: 'left' as MenuType,
    menuOpenWidth: 240,
    menuOpen: true,
    dualMenuShowText: false,
    /** The theme in force once applied. */
    systemThemeType: 'auto' as ThemeMode,
    /** The chosen mode. */
    systemThemeMode: 'auto' as ThemeMode,
    menuThemeType: 'design' as MenuThemeType,
    systemThemeColor: DEFAULT_PRIMARY,
    boxBorderMode: true,
    uniqueOpened: true,
    showMenuButton: true,
    showFastEnter: true,
    showRefreshButton: true,
    showCrumbs: true,
    showWorkTab: true,
    showNprogress: true,
    autoClose: false,
    colorWeak: false,
    watermarkVisible: false,
    showSettingGuide: false,
    pageTransition: 'slide-left' as PageTransition,
    tabStyle: 'tab-default' as TabStyle,
    customRadius: '0.75',
    containerWidth: '100%' as ContainerWidth,
    refresh: false,
    /** Date (YYYY-MM-DD) whose holiday effect has been shown. */
    holidayShownDate: '',
  }),
  getters: {
    themeMode: (state): ThemeMode => state.systemThemeMode,
    theme: (state): Theme => (state.systemThemeType === 'dark' ? 'dark' : 'light'),
    primaryColor: (state): string => state.systemThemeColor,
    showProgressBar: (state): boolean => state.showNprogress,
  },
  actions: {
    setThemeMode(mode: ThemeMode, theme: Theme) {
      this.systemThemeMode = mode
      this.systemThemeType = theme
    },
    setPrimaryColor(color: string) {
      this.systemThemeColor = color
    },
    /** Re-creates the current page. */
    reload() {
      this.refresh = !this.refresh
    },
  },
  persist: { key: 'setting' },
})

export type SettingStore = ReturnType<typeof useSettingStore>
