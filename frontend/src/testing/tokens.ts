function base64Url(text: string): string {
  const bytes = new TextEncoder().encode(text)
  let binary = ''
  for (const b of bytes) binary += String.fromCharCode(b)
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '')
}

/** An unsigned JWT-shaped token carrying the given claims (the console never checks signatures). */
export function makeToken(claims: Record<string, unknown>): string {
  return base64Url(JSON.stringify({ alg: 'none', typ: 'JWT' })) + '.' + base64Url(JSON.stringify(claims)) + '.sig'
}

export function businessToken(extra: Record<string, unknown> = {}): string {
  return makeToken({ clientType: 'BUSINESS', roles: ['ROLE_OPERATOR'], ...extra })
}
