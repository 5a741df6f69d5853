// HJ 212 data flags and working-condition marks as they are shown to users.

export type Tone = 'success' | 'warning' | 'danger' | 'info'

export const TONE_COLORS: Readonly<Record<Tone, string>> = Object.freeze({
  success: '#67C23A',
  warning: '#E6A23C',
  danger: '#F56C6C',
  info: '#909399',
})

export interface FlagDefinition {
  code: string
  text: string
  tone: Tone
  group: '自动监测设备' | '生产工况'
}

const DEVICE = '自动监测设备' as const
const PROCESS = '生产工况' as const

export const FLAG_DEFINITIONS: readonly FlagDefinition[] = Object.freeze([
  { code: 'N', text: '数据有效 / 正常运行', tone: 'success', group: DEVICE },
  { code: 'D', text: '故障', tone: 'danger', group: DEVICE },
  { code: 'C', text: '校准', tone: 'warning', group: DEVICE },
  { code: 'M', text: '日常维护', tone: 'warning', group: DEVICE },
  { code: 'T', text: '超量程', tone: 'danger', group: DEVICE },
  { code: 'Td', text: '关键工况参数故障', tone: 'danger', group: DEVICE },
  { code: 'St', text: '启动', tone: 'info', group: PROCESS },
  { code: 'Stc', text: '冷启动（冷点火）', tone: 'info', group: PROCESS },
  { code: 'Sth', text: '热启动（热点火）', tone: 'info', group: PROCESS },
  { code: 'Sd', text: '停炉（机）', tone: 'info', group: PROCESS },
  { code: 'B', text: '闷炉', tone: 'info', group: PROCESS },
  { code: 'F', text: '停运 / 停排', tone: 'info', group: PROCESS },
  { code: 'Sr', text: '故障 / 事故', tone: 'danger', group: PROCESS },
] satisfies FlagDefinition[])

// Inside data tables a few texts are shortened to fit the column.
const SHORT_TEXTS: Readonly<Record<string, string>> = { N: '正常', M: '维护', Td: '工况参数故障' }

const BY_LOWER = new Map(FLAG_DEFINITIONS.map((d) => [d.code.toLowerCase(), d]))

export interface FlagView {
  /** Canonical code when known, else the cleaned text ('' for none). */
  code: string
  known: boolean
  text: string
  shortText: string
  tone: Tone
}

function cleaned(value: unknown): string {
  if (value === null || value === undefined) return ''
  return String(value).trim().replace(/&+$/, '').trim()
}

/** The canonical code of a flag value, or its cleaned text when it matches no code. */
export function normalizeFlag(value: unknown): string {
  const text = cleaned(value)
  return BY_LOWER.get(text.toLowerCase())?.code ?? text
}

export function flagDefinition(value: unknown): FlagDefinition | undefined {
  return BY_LOWER.get(cleaned(value).toLowerCase())
}

export function describeFlag(value: unknown): FlagView {
  const text = cleaned(value)
  const def = BY_LOWER.get(text.toLowerCase())
  if (def) return { code: def.code, known: true, text: def.text, shortText: SHORT_TEXTS[def.code] ?? def.text, tone: def.tone }
  const shown = text ? `${text}（未定义标记）` : '未标记'
  return { code: text, known: false, text: shown, shortText: shown, tone: 'info' }
}
