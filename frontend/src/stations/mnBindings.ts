// The MN list: filters, summary figures and the actions offered per row.
import { isMnEnabled } from './mnAccess'
import { ownershipStatus } from './mnOwnership'

export type Loose = Record<string, unknown>

export interface MnFilters {
  keyword: string
  binding: '' | 'bound' | 'unbound'
  online: '' | 'online' | 'offline'
  ownership: '' | 'PENDING' | 'CONFIRMED' | 'CONFLICT' | 'UNVERIFIED'
}

export const emptyFilters = (): MnFilters => ({ keyword: '', binding: '', online: '', ownership: '' })

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : v === null || v === undefined ? '' : String(v).trim())
const obj = (v: unknown): Loose => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Loose) : {})

export const isBound = (row: Loose) => text(row.stationCode) !== ''
export const isOnline = (row: Loose) => row.isOnline === true || row.isOnline === 1 || row.isOnline === 'true'

/** Keyword, then binding, then online state, then ownership status. */
export function filterBindings(rows: readonly Loose[], filters: MnFilters): Loose[] {
  const keyword = filters.keyword.trim().toLowerCase()
  return rows.filter((row) => {
    if (keyword) {
      const own = obj(row.ownership)
      const fields = [row.mnNumber, row.stationName, row.stationCode, own.enterpriseName, text(own.enterpriseCode) || own.registeredOrgCode]
      if (!fields.some((f) => text(f).toLowerCase().includes(keyword))) return false
    }
    if (filters.binding === 'bound' && !isBound(row)) return false
    if (filters.binding === 'unbound' && isBound(row)) return false
    if (filters.online === 'online' && !isOnline(row)) return false
    if (filters.online === 'offline' && isOnline(row)) return false
    if (filters.ownership && ownershipStatus(row.ownership) !== filters.ownership) return false
    return true
  })
}

export interface MnFigures {
  total: number
  bound: number
  pending: number
  online: number
}

/** Counted on the whole list, whatever the filters. */
export function summaryFigures(rows: readonly Loose[]): MnFigures {
  return {
    total: rows.length,
    bound: rows.filter(isBound).length,
    pending: rows.filter((r) => !isBound(r)).length,
    online: rows.filter(isOnline).length,
  }
}

export type RowAction = 'assign' | 'realtime' | 'toggle' | 'edit' | 'unbind' | 'delete'

export interface RowButton {
  action: RowAction
  label: string
}

export function rowButtons(row: Loose): RowButton[] {
  const out: RowButton[] = []
  const bound = isBound(row)
  const assignOnly = row.assignmentOnly === true
  if (row.canAssign === true) out.push({ action: 'assign', label: '分配站点' })
  if (assignOnly) return out
  if (bound) out.push({ action: 'realtime', label: '实时数据' })
  out.push({ action: 'toggle', label: isMnEnabled(row.isEnabled) ? '停用 MN' : '启用 MN' })
  out.push({ action: 'edit', label: bound ? '换绑' : row.canAssign === true ? '编辑登记' : '绑定' })
  if (bound) out.push({ action: 'unbind', label: '解绑' })
  out.push({ action: 'delete', label: '删除' })
  return out
}

/** Text of the last connection; never connected shows "从未连接". */
export function lastConnectionText(row: Loose): string {
  return text(row.lastDataTime) || '从未连接'
}

export function dataCountOf(row: Loose): number {
  const n = Number(row.dataCount)
  return Number.isFinite(n) && n >= 0 ? n : 0
}

/** Clamps a 1-based page to the last page of a list of `total` rows. */
export function clampPage(page: number, total: number, size: number): number {
  const last = Math.max(1, Math.ceil(total / size))
  return Math.min(Math.max(1, page), last)
}
