// Reading an HJ 212 frame as text: "##" + four-digit length + data segment + CRC (four hex digits),
// normally ended by CR LF. Used to show a stored raw message field by field.

export interface FrameField {
  key: string
  value: string
}

/** One item of the CP segment: a factor code with its fields, or a code-less group (DataTime, …). */
export interface CpItem {
  code: string
  fields: FrameField[]
}

export interface FrameCheck {
  /** The length the frame declares, and the UTF-8 byte length of its data segment. */
  declaredLength: number
  actualLength: number
  lengthMatches: boolean
  givenCrc: string
  computedCrc: string
  crcMatches: boolean
}

export type ParsedFrame =
  | { ok: true; check: FrameCheck; header: FrameField[]; cp: CpItem[]; problems: string[] }
  | { ok: false; error: string }

const MASK = '******'
/** Header fields in the order a frame carries them; others follow as met. */
const HEADER_ORDER = ['QN', 'ST', 'CN', 'PW', 'MN', 'Flag', 'PNUM', 'PNO']

/** CRC16 of HJ 212 (0xFFFF start, shifted high byte XOR, polynomial 0xA001) over the bytes. */
export function hj212Crc(bytes: Uint8Array): string {
  let crc = 0xffff
  for (const byte of bytes) {
    crc = (crc >> 8) ^ byte
    for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1
  }
  return crc.toString(16).toUpperCase().padStart(4, '0')
}

const encoder = new TextEncoder()

function pairs(text: string, separator: string): FrameField[] | null {
  const out: FrameField[] = []
  for (const part of text.split(separator)) {
    if (part === '') continue
    const eq = part.indexOf('=')
    if (eq <= 0) return null
    out.push({ key: part.slice(0, eq), value: part.slice(eq + 1) })
  }
  return out
}

/** CP items grouped by factor code ("w01018-Rtd" → code w01018, field Rtd); order of first sight. */
function cpItems(cp: string): CpItem[] | null {
  const items: CpItem[] = []
  const byCode = new Map<string, CpItem>()
  for (const segment of cp.split(';')) {
    if (segment === '') continue
    const fields = pairs(segment, ',')
    if (!fields) return null
    for (const { key, value } of fields) {
      const dash = key.indexOf('-')
      const code = dash > 0 ? key.slice(0, dash) : ''
      const name = dash > 0 ? key.slice(dash + 1) : key
      let item = byCode.get(code)
      if (!item) {
        item = { code, fields: [] }
        byCode.set(code, item)
        items.push(item)
      }
      item.fields.push({ key: name, value })
    }
  }
  return items
}

/**
 * The frame's fields and checks, or why it cannot be read. A readable frame whose length or CRC
 * does not check is still shown (with the problems named), since that is what a user looks for.
 * PW is always masked.
 */
export function parseHj212Frame(raw: unknown): ParsedFrame {
  if (typeof raw !== 'string' || raw.trim() === '') return { ok: false, error: '报文为空' }
  const text = raw.replace(/\r?\n$/, '').replace(/\r$/, '')
  const m = /^##(\d{4})([\s\S]*)([0-9A-Fa-f]{4})$/.exec(text)
  if (!m) return { ok: false, error: '不是 HJ 212 报文（应为 ## + 4 位长度 + 数据段 + 4 位 CRC）' }
  const [, lengthText, data, givenCrc] = m
  const bytes = encoder.encode(data)
  const computedCrc = hj212Crc(bytes)
  const check: FrameCheck = {
    declaredLength: Number(lengthText),
    actualLength: bytes.length,
    lengthMatches: Number(lengthText) === bytes.length,
    givenCrc: givenCrc.toUpperCase(),
    computedCrc,
    crcMatches: givenCrc.toUpperCase() === computedCrc,
  }

  const cpStart = data.indexOf('CP=&&')
  if (cpStart < 0) return { ok: false, error: '数据段缺少 CP=&&…&&' }
  const cpEnd = data.lastIndexOf('&&')
  if (cpEnd < cpStart + 5) return { ok: false, error: '数据段的 CP 未以 && 结束' }
  const before = data.slice(0, cpStart)
  const after = data.slice(cpEnd + 2)
  const headerFields = pairs(before, ';')
  if (!headerFields) return { ok: false, error: '数据段头部字段格式错误' }
  const cp = cpItems(data.slice(cpStart + 5, cpEnd))
  if (!cp) return { ok: false, error: 'CP 数据项格式错误' }

  const rank = (key: string) => {
    const i = HEADER_ORDER.indexOf(key)
    return i < 0 ? HEADER_ORDER.length : i
  }
  const header = headerFields
    .map((f) => (f.key === 'PW' ? { key: 'PW', value: MASK } : f))
    .map((f, i) => ({ f, i }))
    .sort((a, b) => rank(a.f.key) - rank(b.f.key) || a.i - b.i)
    .map(({ f }) => f)

  const problems: string[] = []
  for (const key of ['QN', 'ST', 'CN', 'MN']) {
    if (!header.some((f) => f.key === key)) problems.push(`缺少 ${key}`)
  }
  if (!check.lengthMatches) problems.push(`长度不符：声明 ${check.declaredLength}，实际 ${check.actualLength}`)
  if (!check.crcMatches) problems.push(`CRC 校验失败：报文 ${check.givenCrc}，计算 ${check.computedCrc}`)
  if (after.trim() !== '') problems.push('CP 之后还有多余内容')
  return { ok: true, check, header, cp, problems }
}
