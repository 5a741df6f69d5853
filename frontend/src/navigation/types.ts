// Shapes of the server's menu tree and of the console's navigation state.

export interface MenuMeta {
  title?: string
  icon?: string
  isHide?: boolean
  hidden?: boolean
  isFullPage?: boolean
  isAuthButton?: boolean
  link?: string
  isIframe?: boolean
  keepAlive?: boolean
  isHideTab?: boolean
  fixedTab?: boolean
  clientType?: string
  activePath?: string
  isFirstLevel?: boolean
  operationsModule?: string
  stationCategory?: string
  stationCategoryParent?: boolean
  stationListMenuId?: number
  navigationSection?: string
  contentWorkspace?: string
  sourceTitle?: string
  derivedFromMenuId?: number
  workspaceId?: string
  [key: string]: unknown
}

export interface MenuEntry {
  id?: number
  path?: string
  name?: string
  component?: string
  redirect?: string
  type?: string
  menuType?: string
  clientType?: string
  status?: string
  visible?: number | boolean
  isShow?: boolean
  isVisible?: boolean
  icon?: string
  parent_id?: number
  children?: MenuEntry[]
  meta?: MenuMeta
  [key: string]: unknown
}

export interface WorkspaceTab {
  title: string
  /** The tab's first path: where it leads. */
  path: string
  paths: string[]
}

export interface Workspace {
  id: string
  title: string
  description: string
  /** First path of the first tab. */
  path: string
  tabs: WorkspaceTab[]
}

export interface WorkTab {
  title: string
  path: string
  name?: string
  keepAlive?: boolean
  params?: Record<string, unknown>
  query?: Record<string, unknown>
  fixedTab?: boolean
  icon?: string
  customTitle?: string
}

export const LAYOUT_VIEWS: readonly string[] = Object.freeze(['/index/index', 'RoutesAlias.Layout'])
