// The shell's usage guide: which users have seen it (kept in the realm's local storage).

export interface KeyValueStorage {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
}

export const TOUR_SEEN_KEY = 'onboarding-seen'

function seenList(storage: KeyValueStorage): string[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(TOUR_SEEN_KEY) ?? '[]')
    return Array.isArray(parsed) ? parsed.filter((x): x is string => typeof x === 'string') : []
  } catch {
    return []
  }
}

/** A user is shown the guide once by itself; without a user code nothing can be remembered. */
export function shouldShowTour(storage: KeyValueStorage, userCode: string): boolean {
  return userCode !== '' && !seenList(storage).includes(userCode)
}

export function markTourSeen(storage: KeyValueStorage, userCode: string): void {
  if (!userCode) return
  const list = seenList(storage)
  if (list.includes(userCode)) return
  try {
    storage.setItem(TOUR_SEEN_KEY, JSON.stringify([...list, userCode]))
  } catch {
    /* storage full or refused: the guide may show again */
  }
}

export interface TourStep {
  target: string
  title: string
  description: string
}

/** Steps of the guide, each pointing at a part of the shell (a missing part is shown centred). */
export const TOUR_STEPS: readonly TourStep[] = [
  { target: '.side-bar, .dual-column, .app-header__menu', title: '功能菜单', description: '菜单列出当前账号可用的全部功能，点击即可打开对应页面。' },
  { target: '.work-tabs', title: '工作标签', description: '打开过的页面以标签保留在这里，可以切换、刷新、固定或关闭。' },
  { target: '.app-header__search', title: '全局搜索', description: '按名称查找并打开功能页面，也可以按 Ctrl+K 打开搜索。' },
  { target: '.notice-tool', title: '消息通知', description: '未读通知和待办提醒显示在这里，点击可进入通知中心处理。' },
  { target: '.desktop-tools-launcher', title: '桌面工具', description: '查看客户端版本和本机日志、测试服务器连接，更换接口服务器也在这里。' },
  { target: '.app-header [aria-label="使用帮助"]', title: '使用帮助', description: '随时打开帮助面板；其中的“打开使用引导”可以再次查看本引导。' },
]
