export type TokenClaims = Record<string, unknown>

function base64UrlToBytes(segment: string): Uint8Array {
  let b64 = segment.replace(/-/g, '+').replace(/_/g, '/')
  const pad = b64.length % 4
  if (pad === 1) throw new Error('invalid base64url length')
  if (pad) b64 += '='.repeat(4 - pad)
  const binary = atob(b64)
  const bytes = new Uint8Array(binary.length)
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i)
  return bytes
}

/** The payload of a JWT, or undefined when it cannot be read. */
export function decodeTokenClaims(token: unknown): TokenClaims | undefined {
  try {
    if (typeof token !== 'string' || token === '') return undefined
    const parts = token.split('.')
    if (parts.length < 2 || parts[1] === '') return undefined
    const text = new TextDecoder('utf-8', { fatal: true }).decode(base64UrlToBytes(parts[1]))
    const payload: unknown = JSON.parse(text)
    if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return undefined
    return payload as TokenClaims
  } catch {
    return undefined
  }
}

/** Public form that logs what could not be read. */
export function parseJWT(token: string): TokenClaims | null {
  const claims = decodeTokenClaims(token)
  if (!claims) {
    console.warn('[JWT] 解析失败:', typeof token === 'string' ? token.slice(0, 16) + '…' : token)
    return null
  }
  return claims
}

export function getPlatformCodeFromToken(token: string | undefined | null): string | undefined {
  const claims = decodeTokenClaims(token)
  const code = claims?.platformCode
  return typeof code === 'string' && code !== '' ? code : undefined
}
