import type { RouteRecordRaw } from 'vue-router'
import type { MenuEntry, MenuMeta } from './types'
import {
  childrenOf,
  hasChildren,
  hasView,
  isLayoutView,
  isText,
  joinPath,
  metaOf,
  normalizeMenuPath,
  ROUTE_NAME_PATTERN,
} from './paths'
import { filterByRealm } from './menuFilter'
import { EmptyView, type ViewResolver } from './routeViews'
import { ROUTE_MARKER_NAME, ROUTE_MARKER_PATH } from './builtinRoutes'

/** The part of the router that registration uses. */
export interface RouterLike {
  addRoute(route: RouteRecordRaw): () => void
  removeRoute(name: string): void
  hasRoute(name: string): boolean
}

const PATH_FORBIDDEN = /[\s<>:"|?*]/

function isTopLevel(entry: MenuEntry): boolean {
  return entry.parent_id === undefined || entry.parent_id === null || entry.parent_id === 0
}

/** Messages of every problem that keeps the list from becoming routes. */
export function validateMenuRoutes(list: MenuEntry[], warn: (message: string) => void = console.warn): string[] {
  const errors: string[] = []
  const names = new Set<string>()
  const paths = new Set<string>()
  for (const entry of list) {
    const name = entry.name
    if (!isText(name) || name === '') {
      errors.push('路由名称缺失或无效')
    } else if (!ROUTE_NAME_PATTERN.test(name)) {
      errors.push('路由名称格式无效: ' + name + '，只能包含中文、字母、数字、下划线和连字符')
    } else if (names.has(name)) {
      errors.push('路由名称重复: ' + name)
    } else {
      names.add(name)
    }
    const path = entry.path
    if (!isText(path) || path === '') {
      errors.push('路由路径缺失或无效')
    } else if (!path.startsWith('/') || PATH_FORBIDDEN.test(path)) {
      errors.push('路由路径格式无效: ' + path)
    } else if (paths.has(path)) {
      errors.push('路由路径重复: ' + path)
    } else {
      paths.add(path)
    }
    if (!isTopLevel(entry) && !hasChildren(entry) && !hasView(entry)) {
      errors.push('叶子节点路由 ' + String(name) + ' 缺少组件')
    }
    const meta = metaOf(entry)
    if (meta.isIframe && !meta.link) errors.push('iframe 路由必须设置外链地址')
    if (entry.meta !== undefined && (typeof entry.meta !== 'object' || entry.meta === null || Array.isArray(entry.meta))) {
      warn('[路由验证] 路由 ' + String(name) + ' 的 meta 不是对象')
    } else if (meta.title !== undefined && !isText(meta.title)) {
      warn('[路由验证] 路由 ' + String(name) + ' 的标题不是文本')
    }
    if (entry.component !== undefined && entry.component !== null && !isText(entry.component)) {
      warn('[路由验证] 路由 ' + String(name) + ' 的组件路径不是文本')
    }
  }
  return errors
}

/** A parent and a child may not share a route name: the parent yields. */
export function renameParents(list: MenuEntry[]): MenuEntry[] {
  return list.map((entry) => {
    if (!hasChildren(entry)) return entry
    const children = renameParents(childrenOf(entry))
    const clash = isText(entry.name) && children.some((child) => child.name === entry.name)
    return { ...entry, name: clash ? 'Parent-' + entry.name : entry.name, children }
  })
}

function firstSegment(path: string): string {
  return '/' + (path.split('/').find((segment) => segment !== '') ?? '')
}

function routeMeta(entry: MenuEntry, extra: Partial<MenuMeta> = {}): Record<string, unknown> {
  const meta = metaOf(entry)
  return { ...meta, title: isText(meta.title) ? meta.title : '', ...extra }
}

export interface ConversionContext {
  views: ViewResolver
  /** Embedded pages met on the way. */
  iframes: MenuEntry[]
}

function leafView(entry: MenuEntry, parent: MenuEntry | undefined, ctx: ConversionContext, name: string) {
  if (hasView(entry)) return ctx.views.resolve(entry.component, name)
  // A folder's layout is never nested inside itself.
  if (parent && hasView(parent) && !isLayoutView(parent.component)) return ctx.views.resolve(parent.component, name)
  // an outside link opens in the browser and has no view of its own
  const link = metaOf(entry).link
  if (isText(link) && link.trim() !== '') return ctx.views.resolve('', name)
  console.warn('[路由警告] 路由 ' + name + ' 缺少组件，使用默认组件')
  return ctx.views.resolve('', name)
}

function childPath(child: MenuEntry, base: string | undefined): string {
  const path = isText(child.path) ? child.path : ''
  if (base === undefined || path.startsWith('/')) return path
  return joinPath(base, path)
}

function convertChildren(entry: MenuEntry, level: number, ctx: ConversionContext, base?: string): RouteRecordRaw[] {
  return childrenOf(entry).map((child) => {
    const record = menuEntryToRoute({ ...child, path: childPath(child, base) }, level, ctx, entry)
    return record
  })
}

/** One menu entry as a route record; `level` 0 for top-level entries. */
export function menuEntryToRoute(
  entry: MenuEntry,
  level: number,
  ctx: ConversionContext,
  parent?: MenuEntry,
): RouteRecordRaw {
  const name = isText(entry.name) ? entry.name : ''
  const path = isText(entry.path) ? entry.path : ''
  const meta = metaOf(entry)

  if (meta.isIframe) {
    ctx.iframes.push(entry)
    const page: RouteRecordRaw = { path, name, component: ctx.views.iframe(), meta: routeMeta(entry) }
    if (level > 0) return page
    return {
      path: firstSegment(path),
      name: 'Parent-Iframe-' + name,
      component: ctx.views.layout(),
      meta: routeMeta(entry),
      children: [page],
    }
  }

  const children = childrenOf(entry)
  if (level === 0 && (entry.type === 'DIRECTORY' || children.length > 0)) {
    const routePath = firstSegment(path)
    const full = normalizeMenuPath(path)
    const base = full === routePath ? undefined : full
    const folderMeta = routeMeta(entry, { isFirstLevel: !meta.operationsModule })
    if (children.length === 0) {
      return {
        path: routePath,
        name: 'Parent-' + name,
        component: ctx.views.layout(),
        meta: folderMeta,
        children: [{ path: '', name, component: leafView(entry, undefined, ctx, name), meta: routeMeta(entry) }],
      }
    }
    const first = isText(children[0].path) ? children[0].path : ''
    return {
      path: routePath,
      name: 'Parent-' + name,
      component: ctx.views.layout(),
      redirect: first.startsWith('/') ? first : joinPath(full, first),
      meta: folderMeta,
      children: convertChildren(entry, 1, ctx, base),
    }
  }

  if (children.length > 0) {
    const record: RouteRecordRaw = { path, name, meta: routeMeta(entry), children: convertChildren(entry, level + 1, ctx) }
    if (isText(entry.redirect) && entry.redirect !== '') record.redirect = entry.redirect
    return record
  }

  // A redirecting entry never shows its own view.
  if (isText(entry.redirect) && entry.redirect !== '') return { path, name, redirect: entry.redirect, meta: routeMeta(entry) }
  return { path, name, component: leafView(entry, parent, ctx, name), meta: routeMeta(entry) }
}

export interface RegistrationDeps {
  views: ViewResolver
  /** False once the session the registration works for has changed. */
  isCurrent: () => boolean
  storeIframeRoutes: (entries: MenuEntry[]) => void
  log?: (message: string) => void
  warn?: (message: string) => void
}

export interface RegistrationResult {
  handles: Array<() => void>
  iframeRoutes: MenuEntry[]
}

/** Adds the menu's top-level entries as routes; all or nothing. */
export function registerMenuRoutes(router: RouterLike, menu: MenuEntry[], deps: RegistrationDeps): RegistrationResult {
  const list = filterByRealm(menu)
  if (!deps.isCurrent()) throw new Error('路由所属会话已变化')
  const errors = validateMenuRoutes(list, deps.warn)
  if (errors.length > 0) throw new Error('路由验证失败: ' + errors.join(', '))

  const ctx: ConversionContext = { views: deps.views, iframes: [] }
  const handles: Array<() => void> = []
  for (const entry of renameParents(list)) {
    const name = entry.name as string
    if (router.hasRoute(name)) continue
    try {
      const record = menuEntryToRoute(entry, 0, ctx)
      if (record.name !== undefined && router.hasRoute(record.name as string)) continue
      handles.push(router.addRoute(record))
    } catch {
      for (const remove of handles.reverse()) {
        try {
          remove()
        } catch {
          /* already gone */
        }
      }
      throw new Error('路由注册失败: ' + name)
    }
  }
  if (!router.hasRoute(ROUTE_MARKER_NAME)) {
    router.addRoute({
      path: ROUTE_MARKER_PATH,
      name: ROUTE_MARKER_NAME,
      component: EmptyView,
      meta: { isHide: true, hidden: true, isHideTab: true },
    })
  }
  deps.storeIframeRoutes(ctx.iframes)
  ;(deps.log ?? console.log)('[路由注册] 成功注册 ' + handles.length + ' 个路由')
  return { handles, iframeRoutes: ctx.iframes }
}
