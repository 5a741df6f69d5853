const AUTH_PAGES = ['/login', '/unified-login', '/register', '/forget-password']
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/

/** The `redirect` query value when it is a safe in-console path, else undefined. */
export function safeReturnPath(value: unknown): string | undefined {
  if (typeof value !== 'string' || !value.startsWith('/')) return undefined
  if (value.includes('\\') || /\s/.test(value) || CONTROL.test(value)) return undefined
  const cut = value.search(/[?#]/)
  const rawPath = cut < 0 ? value : value.slice(0, cut)
  let decoded: string
  let path: string
  try {
    decoded = decodeURIComponent(value)
    path = decodeURIComponent(rawPath)
  } catch {
    return undefined
  }
  if (decoded.includes('\\') || CONTROL.test(decoded)) return undefined
  if (path.includes('//') || /[\s%?#]/.test(path)) return undefined
  if (path.split('/').some((segment) => segment === '.' || segment === '..')) return undefined
  const normal = path.toLowerCase().replace(/\/+$/, '')
  if (normal === '') return undefined
  if (AUTH_PAGES.some((page) => normal === page || normal.startsWith(page + '/'))) return undefined
  return value
}
