import type { MenuEntry, WorkTab } from './types'
import { isText, metaOf } from './paths'

/** The parts of a route that a work tab is made from. */
export interface TabRoute {
  path: string
  name?: string | symbol | null
  params?: Record<string, unknown>
  query?: Record<string, unknown>
  meta: Record<string, unknown>
}

export interface TabRouteOptions {
  showWorkTab: boolean
  homePath: string
  /** Embedded pages stored at registration. */
  iframeRoutes: readonly MenuEntry[]
}

/** The work tab a navigation opens, or null when it opens none. */
export function tabForRoute(route: TabRoute, options: TabRouteOptions): WorkTab | null {
  const meta = route.meta ?? {}
  if (meta.isHideTab) return null
  const name = typeof route.name === 'string' ? route.name : undefined
  if (route.path.startsWith('/outside/iframe/')) {
    const entry = options.iframeRoutes.find((e) => e.path === route.path)
    const title = entry ? metaOf(entry).title : undefined
    return {
      title: isText(title) ? title : isText(meta.title) ? meta.title : '',
      path: route.path,
      name,
      keepAlive: Boolean(meta.keepAlive),
      params: route.params,
      query: route.query,
      fixedTab: Boolean(meta.fixedTab),
    }
  }
  if (!options.showWorkTab && route.path !== options.homePath) return null
  return {
    title: isText(meta.title) ? meta.title : '',
    path: route.path,
    name,
    keepAlive: Boolean(meta.keepAlive),
    params: route.params,
    query: route.query,
    fixedTab: Boolean(meta.fixedTab),
  }
}

/** Reads the embedded pages stored at registration; broken data counts as none. */
export function parseIframeRoutes(raw: string | null | undefined): MenuEntry[] {
  if (!raw) return []
  try {
    const value: unknown = JSON.parse(raw)
    return Array.isArray(value) ? (value.filter((e) => e && typeof e === 'object') as MenuEntry[]) : []
  } catch {
    return []
  }
}

/** The address an embedded page shows for the current path. */
export function iframeLinkFor(entries: readonly MenuEntry[], path: string): string | undefined {
  const link = metaOf(entries.find((e) => e.path === path) ?? {}).link
  return isText(link) && link !== '' ? link : undefined
}

let iframeRouteReader: () => string | null | undefined = () => null

/** Where the embedded-page view reads the stored entries ("iframeRoutes" of the session storage). */
export function setIframeRouteReader(reader: () => string | null | undefined): void {
  iframeRouteReader = reader
}

export function storedIframeRoutes(): MenuEntry[] {
  try {
    return parseIframeRoutes(iframeRouteReader())
  } catch {
    return []
  }
}

/** Only web addresses are embedded; anything else could run script in the console's own origin. */
export function embeddableLink(link: string | undefined, origin: string = globalThis.location?.origin ?? ''): string | undefined {
  if (!link) return undefined
  // The platform's own pages (its help) are named by path under /files/, reached through the proxy.
  if (/^\/files\/[^/]/.test(link)) return origin && origin !== 'null' ? new URL(link, origin).href : undefined
  try {
    const url = new URL(link)
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : undefined
  } catch {
    return undefined
  }
}
