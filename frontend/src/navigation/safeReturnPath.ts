// A `redirect` query is only followed when it stays inside the console.

const CONTROL = /[\u0000-\u001f\u007f-\u009f]/
const AUTH_PAGES: readonly string[] = ['/login', '/unified-login', '/register', '/forget-password']

function decode(text: string): string | undefined {
  try {
    return decodeURIComponent(text)
  } catch {
    return undefined
  }
}

/** The value itself when it is a safe in-console address, else undefined. */
export function safeReturnPath(value: unknown): string | undefined {
  if (typeof value !== 'string' || !value.startsWith('/')) return undefined
  if (value.includes('\\') || /\s/.test(value) || CONTROL.test(value)) return undefined
  const decoded = decode(value)
  const rawPath = value.split(/[?#]/, 1)[0]
  const decodedPath = decode(rawPath)
  if (decoded === undefined || decodedPath === undefined) return undefined
  if (decoded.includes('\\') || CONTROL.test(decoded)) return undefined
  if (decodedPath.includes('//') || /[\s%?#]/.test(decodedPath)) return undefined
  if (decodedPath.split('/').some((segment) => segment === '.' || segment === '..')) return undefined
  const bare = decodedPath.toLowerCase().replace(/\/+$/, '')
  if (bare === '') return undefined
  if (AUTH_PAGES.some((page) => bare === page || bare.startsWith(page + '/'))) return undefined
  return value
}
