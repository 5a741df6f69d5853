export type HeaderTool =
  | 'menuButton'
  | 'refreshButton'
  | 'fastEnter'
  | 'breadcrumb'
  | 'globalSearch'
  | 'fullscreen'
  | 'notification'
  | 'chat'
  | 'settings'
  | 'themeToggle'

/** Tool switches of the header bar, with what each tool is for. */
export const HEADER_TOOLS: Readonly<Record<HeaderTool, { enabled: boolean; description: string }>> = Object.freeze({
  menuButton: { enabled: true, description: '控制左侧菜单的展开/收起按钮' },
  refreshButton: { enabled: true, description: '页面刷新按钮' },
  fastEnter: { enabled: true, description: '快速入口功能，提供常用应用和链接的快速访问' },
  breadcrumb: { enabled: true, description: '面包屑导航，显示当前页面路径' },
  globalSearch: { enabled: true, description: '全局搜索功能，支持快捷键 Ctrl+K 或 Cmd+K' },
  fullscreen: { enabled: true, description: '全屏切换功能' },
  notification: { enabled: true, description: '通知中心，显示系统通知和消息' },
  chat: { enabled: true, description: '使用帮助入口，提供业务引导与知识库导航' },
  settings: { enabled: true, description: '系统设置面板' },
  themeToggle: { enabled: true, description: '主题切换功能（明暗主题）' },
})

export interface ToolSettings {
  showMenuButton: boolean
  showRefreshButton: boolean
  showFastEnter: boolean
  showCrumbs: boolean
}

const USER_SETTING: Partial<Record<HeaderTool, keyof ToolSettings>> = {
  menuButton: 'showMenuButton',
  refreshButton: 'showRefreshButton',
  fastEnter: 'showFastEnter',
  breadcrumb: 'showCrumbs',
}

/** A tool shows when its switch is on and, for four of them, the user's matching setting too. */
export function isToolShown(
  tool: HeaderTool,
  settings: ToolSettings,
  switches: Readonly<Record<HeaderTool, { enabled: boolean }>> = HEADER_TOOLS,
): boolean {
  if (!switches[tool].enabled) return false
  const setting = USER_SETTING[tool]
  return setting ? settings[setting] : true
}

export const FAST_ENTER_MIN_WIDTH = 1200

const QUICK_LINKS: ReadonlyArray<{ name: string; path: string; signedIn: boolean }> = [
  { name: '登录', path: '/login', signedIn: false },
  { name: '注册', path: '/register', signedIn: false },
  { name: '忘记密码', path: '/forget-password', signedIn: false },
  { name: '个人中心', path: '/user-center', signedIn: true },
]

/** The quick entry's links that apply: the sign-in pages without a session, the user centre with one. */
export function quickLinks(signedIn: boolean): { name: string; path: string }[] {
  return QUICK_LINKS.filter((l) => l.signedIn === signedIn).map(({ name, path }) => ({ name, path }))
}
