import type { MenuItem } from './menu'
import { menuLeaves } from './menu'

export const SEARCH_HISTORY_MAX = 10

export interface SearchEntry {
  title: string
  path: string
}

/** Case-insensitive title search over the menu's leaves (entries leading outside stay out). */
export function searchMenu(items: readonly MenuItem[], query: string): SearchEntry[] {
  const needle = query.trim().toLowerCase()
  if (needle === '') return []
  return menuLeaves(items)
    .filter((leaf) => leaf.title.toLowerCase().includes(needle))
    .map((leaf) => ({ title: leaf.title, path: leaf.path }))
}

function isEntry(value: unknown): value is SearchEntry {
  return (
    !!value &&
    typeof value === 'object' &&
    typeof (value as SearchEntry).path === 'string' &&
    typeof (value as SearchEntry).title === 'string'
  )
}

/** The history with the entry first; an entry of the same path moves instead of repeating. */
export function pushHistory(history: readonly unknown[], entry: SearchEntry): SearchEntry[] {
  const rest = historyEntries(history).filter((e) => e.path !== entry.path)
  return [{ title: entry.title, path: entry.path }, ...rest].slice(0, SEARCH_HISTORY_MAX)
}

/** The stored history, without entries that are not well formed. */
export function historyEntries(history: readonly unknown[]): SearchEntry[] {
  return history.filter(isEntry)
}

export function removeHistory(history: readonly unknown[], index: number): SearchEntry[] {
  return historyEntries(history).filter((_, i) => i !== index)
}

/** The highlight after an arrow key: it wraps around at both ends. */
export function moveHighlight(index: number, delta: number, length: number): number {
  if (length <= 0) return -1
  const start = index < 0 ? (delta > 0 ? -1 : length) : index
  return (((start + delta) % length) + length) % length
}

export interface ShortcutEvent {
  key: string
  ctrlKey: boolean
  metaKey: boolean
}

/** Ctrl+K, or Cmd+K on Apple systems. */
export function isSearchShortcut(event: ShortcutEvent, apple: boolean): boolean {
  if (event.key.toLowerCase() !== 'k') return false
  return apple ? event.metaKey : event.ctrlKey
}
