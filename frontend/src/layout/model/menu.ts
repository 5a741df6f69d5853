import type { MenuEntry } from '@/navigation/types'
import { childrenOf, iconOf, isText, metaOf, normalizeMenuPath } from '@/navigation/paths'
import { displayTitle } from '@/navigation/pageTitle'

/** One entry of the side or top menu, with its address made absolute. */
export interface MenuItem {
  key: string
  path: string
  title: string
  icon: string
  /** Outside address when the entry opens an outside site (or an embedded page). */
  link?: string
  isIframe: boolean
  children: MenuItem[]
}

export function isHiddenEntry(entry: MenuEntry): boolean {
  const meta = metaOf(entry)
  return Boolean(meta.isHide || meta.hidden)
}

/** The menu as shown: hidden entries (and everything below them) left out. */
export function menuItems(entries: readonly MenuEntry[], parentPath = ''): MenuItem[] {
  const out: MenuItem[] = []
  for (const entry of entries) {
    if (!entry || isHiddenEntry(entry)) continue
    const meta = metaOf(entry)
    const path = normalizeMenuPath(entry.path, parentPath)
    const item: MenuItem = {
      key: path + '#' + String(entry.name ?? entry.id ?? out.length),
      path,
      title: displayTitle(isText(meta.title) ? meta.title : ''),
      icon: iconOf(entry),
      isIframe: Boolean(meta.isIframe),
      children: menuItems(childrenOf(entry), path),
    }
    if (isText(meta.link) && meta.link !== '') item.link = meta.link
    out.push(item)
  }
  return out
}

export type MenuTarget = { kind: 'external'; url: string } | { kind: 'route'; path: string } | { kind: 'none' }

function firstLeaf(items: readonly MenuItem[]): MenuItem | undefined {
  for (const item of items) {
    if (item.children.length === 0) return item
    const found = firstLeaf(item.children)
    if (found) return found
  }
  return undefined
}

/** Where choosing a menu entry leads. Folders lead to their first leaf. */
export function menuTarget(item: MenuItem): MenuTarget {
  const leaf = item.children.length > 0 ? firstLeaf(item.children) ?? item.children[0] : item
  if (leaf.link && !leaf.isIframe) return { kind: 'external', url: leaf.link }
  if (!leaf.path) return { kind: 'none' }
  return { kind: 'route', path: leaf.path }
}

/** Every leaf of the menu (for search), depth first. */
export function menuLeaves(items: readonly MenuItem[]): MenuItem[] {
  const out: MenuItem[] = []
  const walk = (list: readonly MenuItem[]) => {
    for (const item of list) {
      if (item.children.length === 0) out.push(item)
      else walk(item.children)
    }
  }
  walk(items)
  return out
}

/** The chain of entries leading to the path (for the open folders and the breadcrumb). */
export function menuTrail(items: readonly MenuItem[], path: string): MenuItem[] {
  for (const item of items) {
    if (item.children.length === 0) {
      if (item.path === path) return [item]
      continue
    }
    const below = menuTrail(item.children, path)
    if (below.length > 0) return [item, ...below]
  }
  return []
}
