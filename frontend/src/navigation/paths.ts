import { LAYOUT_VIEWS, type MenuEntry, type MenuMeta } from './types'

export function isText(value: unknown): value is string {
  return typeof value === 'string'
}

export function cutQueryAndFragment(path: string): string {
  const at = path.search(/[?#]/)
  return at < 0 ? path : path.slice(0, at)
}

export function stripTrailingSlashes(path: string): string {
  return path.replace(/\/+$/, '')
}

/** Joins a relative path to its parent's with exactly one "/". */
export function joinPath(parent: string, child: string): string {
  return stripTrailingSlashes(parent) + '/' + child.replace(/^\/+/, '')
}

/**
 * The entry's path as an absolute address: relative paths hang below the
 * parent's normalised path; query and fragment are cut, trailing slashes go.
 */
export function normalizeMenuPath(path: unknown, parentPath = ''): string {
  const own = isText(path) ? path : ''
  const full = own.startsWith('/') ? own : joinPath(parentPath, own)
  const result = stripTrailingSlashes(cutQueryAndFragment(full))
  return result === '' ? '/' : result
}

/** A path is under X when it is X itself or continues below it. */
export function isUnder(path: string, base: string): boolean {
  return path === base || path.startsWith(base + '/')
}

export function isLayoutView(component: unknown): boolean {
  return isText(component) && LAYOUT_VIEWS.includes(component.trim())
}

/** View path as the registry knows it: no "@/", "/", "src/", "views/" prefix, no ".vue". */
export function normalizeViewPath(component: unknown): string {
  if (!isText(component)) return ''
  let view = component.trim()
  if (view.startsWith('@/')) view = view.slice(2)
  view = view.replace(/^\/+/, '')
  if (view.startsWith('src/')) view = view.slice(4)
  if (view.startsWith('views/')) view = view.slice(6)
  if (view.endsWith('.vue')) view = view.slice(0, -4)
  if (view.startsWith('lab/')) view = 'lab-v2/' + view.slice(4)
  return view
}

export function metaOf(entry: MenuEntry): MenuMeta {
  const meta = entry.meta
  return meta && typeof meta === 'object' && !Array.isArray(meta) ? meta : {}
}

export function childrenOf(entry: MenuEntry): MenuEntry[] {
  return Array.isArray(entry.children) ? entry.children.filter((c) => c && typeof c === 'object') : []
}

export function hasChildren(entry: MenuEntry): boolean {
  return childrenOf(entry).length > 0
}

export function titleOf(entry: MenuEntry): string {
  const title = metaOf(entry).title
  return isText(title) ? title : ''
}

export function iconOf(entry: MenuEntry): string {
  const own = entry.icon
  if (isText(own) && own !== '') return own
  const icon = metaOf(entry).icon
  return isText(icon) ? icon : ''
}

export function hasView(entry: MenuEntry): boolean {
  return isText(entry.component) && entry.component.trim() !== ''
}

function isButton(entry: MenuEntry): boolean {
  return entry.type === 'BUTTON' || entry.menuType === 'BUTTON'
}

/** Visibility of the entry alone (the caller combines it with the parent's). */
export function isVisibleStrict(entry: MenuEntry): boolean {
  const meta = metaOf(entry)
  if (meta.isHide || meta.hidden || meta.isFullPage || meta.isAuthButton || meta.link || meta.isIframe) return false
  if (isButton(entry)) return false
  if (entry.status === 'INACTIVE') return false
  if (entry.visible === 0) return false
  if (entry.isShow === false || entry.isVisible === false) return false
  return true
}

/** The lighter form used when pages are placed into sections. */
export function isVisibleLight(entry: MenuEntry): boolean {
  const meta = metaOf(entry)
  if (meta.isHide || meta.hidden || meta.isFullPage || meta.isAuthButton) return false
  if (isButton(entry)) return false
  if (entry.status === 'INACTIVE') return false
  if (entry.isShow === false) return false
  return true
}

/** Shallow copy with its own meta, so that rewriting never touches the input. */
export function copyEntry(entry: MenuEntry, overrides: Partial<MenuEntry> = {}): MenuEntry {
  return { ...entry, meta: { ...metaOf(entry) }, ...overrides }
}

export function markHidden(entry: MenuEntry): MenuEntry {
  return { ...entry, meta: { ...metaOf(entry), isHide: true, hidden: true } }
}

/** Name characters allowed in route names: Chinese characters, letters, digits, "_" and "-". */
export const ROUTE_NAME_PATTERN = /^[\p{Script=Han}A-Za-z0-9_-]+$/u

export function sanitizeRouteName(text: string): string {
  return Array.from(text)
    .map((ch) => (/^[\p{Script=Han}A-Za-z0-9_-]$/u.test(ch) ? ch : '-'))
    .join('')
}
