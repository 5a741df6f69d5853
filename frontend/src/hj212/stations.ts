// Station choices of the query pages, built from the MN bindings; the value is always the MN.
import type { Loose } from './factors'

export interface StationOption {
  value: string
  label: string
  stationCode: string
  stationName: string
}

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '')

function description(binding: Loose, mn: string): string {
  for (const field of ['mnDescription', 'collectorModel', 'collectorType']) {
    const text = trimmed(binding[field])
    if (text && !(mn && text.includes(mn))) return text
  }
  return ''
}

const collator = new Intl.Collator('zh-CN')

export function stationOptions(bindings: readonly Loose[]): StationOption[] {
  const rows = bindings
    .filter((b) => trimmed(b.mnNumber))
    .map((b) => {
      const mn = trimmed(b.mnNumber)
      return { mn, name: trimmed(b.stationName) || '未绑定站点', code: trimmed(b.stationCode), desc: description(b, mn) }
    })
  const codesByName = new Map<string, Set<string>>()
  for (const r of rows) {
    if (!codesByName.has(r.name)) codesByName.set(r.name, new Set())
    if (r.code) codesByName.get(r.name)!.add(r.code)
  }
  const labelled = rows.map((r) => ({ ...r, label: r.code && codesByName.get(r.name)!.size > 1 ? `${r.name}（${r.code}）` : r.name }))
  const groups = new Map<string, typeof labelled>()
  for (const r of labelled) {
    if (!groups.has(r.label)) groups.set(r.label, [])
    groups.get(r.label)!.push(r)
  }
  const out: StationOption[] = []
  for (const group of groups.values()) {
    group.sort((a, b) => (a.mn < b.mn ? -1 : a.mn > b.mn ? 1 : 0))
    group.forEach((r, i) => {
      let label = r.label
      if (group.length > 1) {
        if (r.desc) label += ` · ${r.desc}`
        const shared = group.some((o) => o !== r && o.desc === r.desc)
        if (!r.desc || shared) label += ` · 数据源${i + 1}`
      }
      out.push({ value: r.mn, label, stationCode: r.code, stationName: r.name })
    })
  }
  return out.sort((a, b) => collator.compare(a.label, b.label))
}

// Data of an MN without a station is refused to a business user; only platform
// administration may read it, so only they are offered those rows.
export const UNBOUND_READ_PERMISSION = 'PLATFORM:manage'

export function queryableOptions(options: readonly StationOption[], mayReadUnbound: boolean): StationOption[] {
  return mayReadUnbound ? [...options] : options.filter((o) => o.stationCode)
}

/** The MN a query page opens on: the one asked for when it is offered, else the first offered. */
export function preselectedMn(options: readonly StationOption[], wanted = ''): string {
  if (wanted && options.some((o) => o.value === wanted)) return wanted
  return options[0]?.value ?? ''
}
