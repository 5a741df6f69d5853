export const SERVER_ADDRESS_MESSAGES = Object.freeze({
  invalid: '请输入有效的服务器地址，不含账号、参数或片段',
  pagePath: '服务器地址不能包含业务页面路径',
  httpsRequired: '远程服务器必须使用 HTTPS；HTTP 仅限本机调试',
})

export class ServerAddressError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'ServerAddressError'
  }
}

/** Host part as typed, without user info and port, for checks the URL parser would normalise away. */
function typedHost(text: string): string {
  const afterScheme = text.slice(text.indexOf('://') + 3)
  const authority = afterScheme.split(/[/?#]/, 1)[0]
  const host = authority.slice(authority.lastIndexOf('@') + 1)
  if (host.startsWith('[')) return host.slice(0, host.indexOf(']') + 1)
  const colon = host.lastIndexOf(':')
  return colon >= 0 ? host.slice(0, colon) : host
}

/** The console's own check of a typed server address; returns its origin. */
export function checkServerAddress(text: string): string {
  const trimmed = (text ?? '').trim()
  const invalid = () => new ServerAddressError(SERVER_ADDRESS_MESSAGES.invalid)
  if (!/^https?:\/\//i.test(trimmed) || trimmed.includes('\\') || trimmed.includes('?') || trimmed.includes('#')) {
    throw invalid()
  }
  let url: URL
  try {
    url = new URL(trimmed)
  } catch {
    throw invalid()
  }
  if (!url.hostname || url.username || url.password || url.search || url.hash || url.port === '0') throw invalid()
  if (/:0+$/.test(trimmed.slice(trimmed.indexOf('://') + 3).split(/[/?#]/, 1)[0])) throw invalid()
  if (url.pathname !== '/' && url.pathname !== '/api' && url.pathname !== '/api/') {
    throw new ServerAddressError(SERVER_ADDRESS_MESSAGES.pagePath)
  }
  if (url.protocol !== 'https:') {
    const host = typedHost(trimmed).toLowerCase()
    const loopback =
      url.hostname === 'localhost' ||
      url.hostname === '[::1]' ||
      (/^127\.\d+\.\d+\.\d+$/.test(host) && host === url.hostname)
    if (!loopback) throw new ServerAddressError(SERVER_ADDRESS_MESSAGES.httpsRequired)
  }
  return url.origin
}

/** Same check, reporting failure as no address. */
export function serverOriginOrNull(text: unknown): string | null {
  try {
    return typeof text === 'string' ? checkServerAddress(text) : null
  } catch {
    return null
  }
}
