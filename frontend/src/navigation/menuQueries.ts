import type { MenuEntry } from './types'
import { childrenOf, hasChildren, hasView, isLayoutView, isText, metaOf, normalizeMenuPath } from './paths'

// Kept apart from the menu shaping (sections, station categories), which loads only after login.

/** `role` then `roles`, split at commas and white space, without repeats. */
export function profileRoles(source: { role?: unknown; roles?: unknown } | null | undefined): string[] {
  if (!source) return []
  const raw: unknown[] = []
  if (source.role !== undefined && source.role !== null) raw.push(source.role)
  if (Array.isArray(source.roles)) raw.push(...source.roles)
  else if (typeof source.roles === 'string') raw.push(source.roles)
  const out: string[] = []
  for (const item of raw) {
    if (!isText(item)) continue
    for (const part of item.split(/[\s,]+/)) if (part !== '' && !out.includes(part)) out.push(part)
  }
  return out
}

/**
 * The first route of the menu, depth first, that opens a page of its own:
 * no external link, no embedded page, a view that is not the layout.
 */
export function findHomePath(menu: MenuEntry[]): string | undefined {
  const walk = (entries: MenuEntry[], parentPath: string): string | undefined => {
    for (const entry of entries) {
      const path = normalizeMenuPath(entry.path, parentPath)
      const meta = metaOf(entry)
      if (hasChildren(entry)) {
        const found = walk(childrenOf(entry), path)
        if (found) return found
        continue
      }
      if (meta.link || meta.isIframe) continue
      if (!hasView(entry) || isLayoutView(entry.component)) continue
      return path
    }
    return undefined
  }
  return walk(menu, '')
}
