import type { WorkTab } from '@/navigation/types'

export type TabCommand = 'refresh' | 'fixed' | 'left' | 'right' | 'other' | 'all'

export interface TabMenuItem {
  command: TabCommand
  label: string
  disabled: boolean
}

/**
 * The context menu of the tab at `index`. Refresh is offered only on the
 * current tab; closing commands are disabled where nothing could be closed.
 */
export function tabMenuItems(tabs: readonly WorkTab[], index: number, currentPath: string | undefined): TabMenuItem[] {
  const tab = tabs[index]
  if (!tab) return []
  const left = tabs.slice(0, index)
  const right = tabs.slice(index + 1)
  const others = [...left, ...right]
  const allFixed = (list: readonly WorkTab[]) => list.every((t) => t.fixedTab)
  const items: TabMenuItem[] = []
  if (tab.path === currentPath) items.push({ command: 'refresh', label: '刷新页面', disabled: false })
  items.push({ command: 'fixed', label: tab.fixedTab ? '取消固定' : '固定标签', disabled: false })
  items.push({ command: 'left', label: '关闭左侧', disabled: index === 0 || allFixed(left) })
  items.push({ command: 'right', label: '关闭右侧', disabled: index === tabs.length - 1 || allFixed(right) })
  items.push({ command: 'other', label: '关闭其他', disabled: tabs.length === 1 || allFixed(others) })
  items.push({ command: 'all', label: '关闭全部', disabled: tabs.length === 1 || allFixed(tabs) })
  return items
}
