// Stations, MNs and devices found by the Ctrl K search, beside the pages of the menu.

export type EntityKind = 'station' | 'mn' | 'device'

export interface EntityHit {
  kind: EntityKind
  /** Label of the kind, shown before the title. */
  kindLabel: string
  title: string
  detail: string
  path: string
  query: Record<string, string>
}

type Loose = Record<string, unknown>

const KIND_LABELS: Record<EntityKind, string> = { station: '站点', mn: 'MN', device: '设备' }
/** Hits per kind: the list stays short enough to read; a longer query narrows it. */
export const ENTITY_HITS_PER_KIND = 6

const text = (value: unknown) => (typeof value === 'string' ? value.trim() : typeof value === 'number' ? String(value) : '')

/**
 * How well the texts match the query, best first: 0 a text equal to it, 1 a text beginning with it,
 * 2 a text containing it; null no match. Case does not count.
 */
export function matchRank(texts: readonly string[], query: string): number | null {
  const needle = query.trim().toLowerCase()
  if (needle === '') return null
  let best: number | null = null
  for (const t of texts) {
    const hay = t.toLowerCase()
    const rank = hay === needle ? 0 : hay.startsWith(needle) ? 1 : hay.includes(needle) ? 2 : null
    if (rank !== null && (best === null || rank < best)) best = rank
  }
  return best
}

function ranked<T>(
  rows: readonly T[],
  texts: (row: T) => string[],
  query: string,
  hit: (row: T) => EntityHit | null,
  keepUnmatched = false,
): EntityHit[] {
  if (query.trim() === '') return []
  const scored: { hit: EntityHit; rank: number; index: number }[] = []
  rows.forEach((row, index) => {
    const rank = matchRank(texts(row), query) ?? (keepUnmatched ? 3 : null)
    if (rank === null) return
    const h = hit(row)
    if (h) scored.push({ hit: h, rank, index })
  })
  return scored
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .slice(0, ENTITY_HITS_PER_KIND)
    .map((s) => s.hit)
}

/** Stations of `station-service/stations/simple`, by name or code; they open the station detail. */
export function stationHits(rows: readonly Loose[], query: string): EntityHit[] {
  return ranked(rows, (r) => [text(r.stationName), text(r.stationCode)], query, (r) => {
    const code = text(r.stationCode)
    if (!code) return null
    return { kind: 'station', kindLabel: KIND_LABELS.station, title: text(r.stationName) || code, detail: code, path: '/station/detail', query: { stationCode: code } }
  })
}

/** MN bindings, by MN or bound station; they open the MN's monitoring data. */
export function mnHits(rows: readonly Loose[], query: string): EntityHit[] {
  return ranked(rows, (r) => [text(r.mnNumber), text(r.stationName), text(r.stationCode)], query, (r) => {
    const mn = text(r.mnNumber)
    if (!mn) return null
    return { kind: 'mn', kindLabel: KIND_LABELS.mn, title: mn, detail: text(r.stationName) || '未绑定站点', path: '/hj212/history', query: { mnNumber: mn } }
  })
}

/**
 * Devices found by the server's keyword search (name, code, serial number, model); kept in the
 * server's order unless the query names one exactly. They open the device detail.
 */
export function deviceHits(rows: readonly Loose[], query: string): EntityHit[] {
  return ranked(
    rows,
    (r) => [text(r.deviceName), text(r.deviceCode), text(r.serialNumber), text(r.model)],
    query,
    (r) => {
      const code = text(r.deviceCode)
      const id = text(r.id)
      if (!code && !id) return null
      const name = text(r.deviceName) || code
      const station = text(r.stationName)
      return {
        kind: 'device',
        kindLabel: KIND_LABELS.device,
        title: name,
        detail: [code, station].filter(Boolean).join(' · '),
        path: '/station/device/detail',
        query: { id, deviceCode: code },
      }
    },
    // the server matched it on fields it does not send back: keep it, after the visible matches
    true,
  )
}

/** The hits a user may open: kinds whose page is not among the user's routes are left out. */
export function openableHits(hits: readonly EntityHit[], canOpen: (path: string) => boolean): EntityHit[] {
  return hits.filter((h) => canOpen(h.path))
}
