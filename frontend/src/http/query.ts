/**
 * Writes a query string: keys in their own order, null/undefined left out,
 * objects and arrays as JSON text, no brackets added to keys.
 */
export function encodeQuery(params: Record<string, unknown> | undefined | null): string {
  if (!params) return ''
  const pairs: string[] = []
  for (const key of Object.keys(params)) {
    const value = params[key]
    if (value === null || value === undefined) continue
    let text: string
    if (typeof value === 'string') text = value
    else if (typeof value === 'object') text = JSON.stringify(value)
    else text = String(value)
    pairs.push(encodeURIComponent(key) + '=' + encodeURIComponent(text))
  }
  return pairs.join('&')
}

/** Reads one query parameter from a URL (absolute or relative). */
export function queryParamOf(url: string | undefined, name: string): string | undefined {
  if (!url) return undefined
  const q = url.indexOf('?')
  if (q < 0) return undefined
  const hash = url.indexOf('#', q)
  const query = url.slice(q + 1, hash < 0 ? undefined : hash)
  try {
    const value = new URLSearchParams(query).get(name)
    return value === null ? undefined : value
  } catch {
    return undefined
  }
}
