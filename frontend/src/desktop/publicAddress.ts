import { LOCAL_HOST_NAME, MESSAGES } from './constants'

const LOOPBACK_HTTP_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]'])

/** Checks a server or public web address reported by the host; returns the parsed URL. */
export function checkPublicAddress(value: unknown): URL {
  const fail = () => new Error(MESSAGES.publicAddressInvalid)
  if (typeof value !== 'string' || value.includes('?') || value.includes('#')) throw fail()
  let url: URL
  try {
    url = new URL(value)
  } catch {
    throw fail()
  }
  const schemeOk = url.protocol === 'https:' || (url.protocol === 'http:' && LOOPBACK_HTTP_HOSTS.has(url.hostname))
  if (!schemeOk || url.hostname === LOCAL_HOST_NAME) throw fail()
  if (url.username || url.password || url.search || url.hash) throw fail()
  return url
}

export function isProxiedPath(pathname: string): boolean {
  return pathname.startsWith('/api/') || pathname.startsWith('/files/') || pathname.startsWith('/uploads/')
}

/** Same origin as the page and under one of the proxied prefixes. */
export function isProxiedUrl(url: URL, pageOrigin: string): boolean {
  return url.origin === pageOrigin && isProxiedPath(url.pathname)
}

function withoutTrailingSlash(path: string): string {
  return path.endsWith('/') ? path.slice(0, -1) : path
}

/**
 * The console route a link stands for: a link into the console itself, or
 * into the platform's web console for this client (the public web base).
 */
export function consoleRouteFor(link: string, base: string | undefined, pageHref: string): string | undefined {
  let url: URL
  let page: URL
  try {
    page = new URL(pageHref)
    url = new URL(link, page)
  } catch {
    return undefined
  }
  if (url.origin === page.origin && !isProxiedPath(url.pathname)) {
    return url.hash || '#' + url.pathname + url.search
  }
  if (base) {
    let baseUrl: URL
    try {
      baseUrl = new URL(base)
    } catch {
      return undefined
    }
    if (url.origin === baseUrl.origin && withoutTrailingSlash(url.pathname) === withoutTrailingSlash(baseUrl.pathname)) {
      return url.hash || undefined
    }
  }
  return undefined
}

/** Last path segment, percent-decoded; "download" when empty or undecodable. */
export function fileNameFromUrl(link: string): string {
  try {
    const url = new URL(link, 'http://' + LOCAL_HOST_NAME + '/')
    const segment = url.pathname.split('/').pop() ?? ''
    const name = decodeURIComponent(segment)
    return name || 'download'
  } catch {
    return 'download'
  }
}
