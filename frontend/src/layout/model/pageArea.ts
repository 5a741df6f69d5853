import type { TabStyle } from '@/stores/setting'

export const KEEP_ALIVE_MAX = 10

/** Whether the page of a route is cached: `keepAlive` routes with a name not marked for removal. */
export function isCachedPage(
  route: { name?: unknown; meta?: Record<string, unknown> },
  exclude: readonly string[],
): boolean {
  if (!route.meta?.keepAlive) return false
  return typeof route.name === 'string' && route.name !== '' && !exclude.includes(route.name)
}

const OFFSETS: Record<'tab-default' | 'tab-card', readonly [number, number]> = {
  'tab-default': [121, 75],
  'tab-card': [139, 95],
}

/** Height taken by the bars above the page, by tab style and tab bar open or closed. */
export function pageOffset(tabStyle: TabStyle | string, showWorkTab: boolean): number {
  const pair = tabStyle === 'tab-default' ? OFFSETS['tab-default'] : OFFSETS['tab-card']
  return showWorkTab ? pair[0] : pair[1]
}

/** Minimum height of the page area; a workspace header takes its height plus 16 more. */
export function pageMinHeight(
  windowHeight: number,
  tabStyle: TabStyle | string,
  showWorkTab: boolean,
  workspaceHeaderHeight?: number,
): number {
  let height = windowHeight - pageOffset(tabStyle, showWorkTab)
  if (workspaceHeaderHeight !== undefined) height -= workspaceHeaderHeight + 16
  return Math.max(0, height)
}

/** The page switch animation: none into or out of a full-page route. */
export function transitionName(setting: string, fromFullPage: boolean, toFullPage: boolean): string {
  if (fromFullPage || toFullPage) return ''
  return setting
}
