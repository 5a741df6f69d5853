// Words for the HJ 212 codes that pages would otherwise show bare.

// System types (ST) of HJ 212-2017, table 5.
const SYSTEM_TYPES: Readonly<Record<string, string>> = {
  '21': '地表水质量监测',
  '22': '空气质量监测',
  '23': '声环境质量监测',
  '24': '地下水质量监测',
  '25': '土壤质量监测',
  '26': '海水质量监测',
  '27': '挥发性有机物监测',
  '31': '大气环境污染源',
  '32': '地表水体环境污染源',
  '33': '地下水体环境污染源',
  '34': '海洋环境污染源',
  '35': '土壤环境污染源',
  '36': '声环境污染源',
  '37': '振动环境污染源',
  '38': '放射性环境污染源',
  '39': '工地扬尘污染源',
  '41': '电磁环境污染源',
  '91': '系统交互',
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '')

/** "32 · 地表水体环境污染源"; an unknown code stays as it is, nothing as "—". */
export function systemTypeLabel(value: unknown): string {
  const code = text(value)
  if (!code) return '—'
  const name = SYSTEM_TYPES[code]
  return name ? `${code} · ${name}` : code
}

/** The protocol edition a tag names: "HJ 212-2025" for HJ212_2025 (or HJ212-2025); else empty. */
export function protocolLabel(value: unknown): string {
  const m = /^HJ212[_-](2017|2025)$/i.exec(text(value))
  return m ? `HJ 212-${m[1]}` : ''
}

const UNIT_KINDS: Readonly<Record<string, string>> = { sampler: '采样器', controller: '控制器', collector: '数采仪' }

/** A reporting channel ("factor:w01018", "unit:sampler") in words. */
export function channelLabel(value: unknown): string {
  const key = text(value)
  if (!key) return '—'
  const factor = /^factor:(.+)$/.exec(key)
  if (factor) return `监测因子 ${factor[1]}`
  const unit = /^unit:(.+)$/.exec(key)
  if (unit) return `设备单元 · ${UNIT_KINDS[unit[1].toLowerCase()] ?? unit[1]}`
  return key
}
