// Exact decimal arithmetic for the figures a laboratory signs: binary floats round 1.00015 down.

interface Scaled {
  units: bigint
  scale: number
}

/** A finite decimal number or numeric text as an integer and its count of decimals; null otherwise. */
export function parseDecimal(value: unknown): Scaled | null {
  let text: string
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return null
    text = String(value)
  } else if (typeof value === 'string') {
    text = value.trim()
  } else {
    return null
  }
  const m = /^([+-]?)(\d*)(?:\.(\d*))?(?:[eE]([+-]?\d+))?$/.exec(text)
  if (!m || (m[2] === '' && (m[3] ?? '') === '')) return null
  const exp = m[4] ? Number(m[4]) : 0
  let digits = m[2] + (m[3] ?? '')
  let scale = (m[3] ?? '').length - exp
  if (scale < 0) {
    digits += '0'.repeat(-scale)
    scale = 0
  }
  const units = BigInt(digits || '0') * (m[1] === '-' ? -1n : 1n)
  return { units, scale }
}

/** numerator ÷ denominator rounded half away from zero to an integer. */
function divRound(numerator: bigint, denominator: bigint): bigint {
  const negative = numerator < 0n !== denominator < 0n
  const n = numerator < 0n ? -numerator : numerator
  const d = denominator < 0n ? -denominator : denominator
  const q = (n * 2n + d) / (2n * d)
  return negative ? -q : q
}

function text(units: bigint, decimals: number): string {
  const negative = units < 0n
  const digits = (negative ? -units : units).toString().padStart(decimals + 1, '0')
  const body = decimals === 0 ? digits : `${digits.slice(0, -decimals)}.${digits.slice(-decimals)}`
  return negative && /[1-9]/.test(body) ? `-${body}` : body
}

/** The mean of the values with `decimals` fixed decimals (half away from zero), or null. */
export function meanFixed(values: readonly unknown[], decimals: number): string | null {
  const parsed = values.map(parseDecimal)
  if (parsed.length === 0 || parsed.some((p) => p === null)) return null
  const scale = Math.max(...parsed.map((p) => p!.scale))
  const sum = parsed.reduce((acc, p) => acc + p!.units * 10n ** BigInt(scale - p!.scale), 0n)
  return text(divRound(sum * 10n ** BigInt(decimals), BigInt(parsed.length) * 10n ** BigInt(scale)), decimals)
}

/** A number rounded half away from zero to `decimals`, as text with exactly that many decimals. */
export function fixed(value: number, decimals: number): string {
  return meanFixed([value], decimals) ?? ''
}
