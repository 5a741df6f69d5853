// The home console's card sources: which cards a user gets, what each asks the
// server, and how an answer becomes the card's rows. No components, no HTTP.

import { normalizeAnswer } from '@/http/page'
import { dataOf } from '@/http/envelope'
import { roleList } from '@/session/realm'
import { normalizeMenuPath } from '@/navigation/paths'
import { daysBetween, formatBeijingDate, parseBeijingTime, showBeijing } from '@/shared/beijingTime'

export type CardKey =
  | 'overview'
  | 'tasks'
  | 'overdue'
  | 'work'
  | 'approvals'
  | 'alerts'
  | 'contracts'
  | 'expired'
  | 'expiring'
  | 'low'
  | 'certificates'

export type CardGroup = 'overview' | 'work' | 'alerts' | 'warning'
export type Tone = 'primary' | 'success' | 'warning' | 'danger' | 'info'

export interface CardTarget {
  path: string
  query?: Record<string, string>
  /** The page the card opens when the menu holds it; `path` (the card's menu section) otherwise. */
  page?: string
}

export interface CardDef {
  key: CardKey
  label: string
  group: CardGroup
  target: CardTarget
  url: string
  params: Record<string, unknown>
  /** Paged on the server (5 rows a page); otherwise the whole list, paged here. */
  paged: boolean
  /** The page number the server counts from. */
  firstPage?: 0 | 1
  hint: string
  needs?: 'orgAdmin' | 'stationUser'
}

export const PAGE_SIZE = 5

export const CARDS: readonly CardDef[] = Object.freeze([
  { key: 'overview', label: '授权站点', group: 'overview', target: { path: '/station', page: '/station/list' }, url: 'station-service/dashboard/overview', params: {}, paged: false, hint: '当前可查看的站点' },
  { key: 'tasks', label: '待执行巡检', group: 'work', target: { path: '/operations/task', query: { pendingOnly: 'true' } }, url: 'task-service/workflows', params: { pendingOnly: true }, paged: true, hint: '含执行中、退回和逾期' },
  { key: 'overdue', label: '逾期未完成', group: 'work', target: { path: '/operations/task', query: { pendingOnly: 'true', flowStatus: 'TIMEOUT' } }, url: 'task-service/workflows', params: { pendingOnly: true, flowStatus: 'TIMEOUT' }, paged: true, hint: '仅统计尚未完成的巡检' },
  { key: 'work', label: '工作待办', group: 'work', target: { path: '/operations/todo-center', query: { tab: 'todos', todoKind: 'WORK' } }, url: 'task-service/todos', params: { todoKind: 'WORK', status: 'WAITING,POOLED,PROCESSING' }, paged: true, hint: '异常处理及事务性工作' },
  { key: 'approvals', label: '我的待审批', group: 'work', target: { path: '/approval/unified-center' }, url: 'approval-service/approvals/pending', params: {}, paged: true, firstPage: 1, hint: '等待当前账号处理' },
  { key: 'alerts', label: '监测告警', group: 'alerts', target: { path: '/hj212/alert', query: { tab: 'records' } }, url: 'hj212-service/alerts/records/active', params: {}, paged: false, hint: '当前仍未解除的告警' },
  { key: 'contracts', label: '合同服务期', group: 'warning', target: { path: '/contracts/portfolio' }, url: 'auth-service/contracts/portfolio', params: {}, paged: false, hint: '', needs: 'orgAdmin' },
  { key: 'expired', label: '库存已过期', group: 'warning', target: { path: '/consumables', query: { tab: 'inventory', expiryStatus: 'expired' } }, url: 'consumable-service/inventory/page', params: { expiryStatus: 'expired' }, paged: true, hint: '', needs: 'stationUser' },
  { key: 'expiring', label: '库存临期', group: 'warning', target: { path: '/consumables', query: { tab: 'inventory', expiryStatus: 'expiring' } }, url: 'consumable-service/inventory/page', params: { expiryStatus: 'expiring' }, paged: true, hint: '', needs: 'stationUser' },
  { key: 'low', label: '库存不足', group: 'warning', target: { path: '/consumables', query: { tab: 'inventory', stockStatus: 'low' } }, url: 'consumable-service/inventory/page', params: { stockStatus: 'low' }, paged: true, hint: '', needs: 'stationUser' },
  { key: 'certificates', label: '证件到期', group: 'warning', target: { path: '/station-certificates' }, url: 'station-service/station-certificates/expiring', params: { days: 30 }, paged: false, hint: '' },
] as CardDef[])

export const cardDef = (key: CardKey): CardDef => CARDS.find((c) => c.key === key)!

// ---- availability --------------------------------------------------------------------

interface MenuNode {
  path?: unknown
  children?: unknown
}

/** Every path of the menu, children joined to their parents' paths. */
/** Where a card leads: its own page when the menu holds it (a section alone opens its first page, which may be another list). */
export function cardDestination(target: CardTarget, paths: ReadonlySet<string>): string | null {
  if (target.page && paths.has(target.page)) return target.page
  return paths.has(target.path) ? target.path : null
}

export function menuPaths(list: readonly unknown[]): Set<string> {
  const out = new Set<string>()
  const walk = (nodes: readonly unknown[], parent: string) => {
    for (const node of nodes) {
      if (!node || typeof node !== 'object') continue
      const entry = node as MenuNode
      const path = normalizeMenuPath(entry.path, parent)
      out.add(path)
      if (Array.isArray(entry.children)) walk(entry.children, path)
    }
  }
  walk(list, '')
  return out
}

const PLATFORM_ADMINS = ['ROLE_SUPER_ADMIN', 'ROLE_SYSTEM_ADMIN', 'ROLE_PLATFORM_ADMIN']
const STATION_ROLES = [
  'ROLE_OPERATOR',
  'ROLE_ENGINEER',
  'ROLE_STATION_MANAGER',
  'ROLE_OPERATOR_ADMIN',
  'ROLE_ENTERPRISE_MANAGER',
  'ROLE_ENTERPRISE_ADMIN',
]

export interface CardUser {
  orgCode?: unknown
  role?: unknown
  roles?: unknown
}

export function isOrgAdmin(user: CardUser): boolean {
  if (typeof user.orgCode !== 'string' || user.orgCode === '') return false
  const roles = roleList(user)
  return roles.includes('ROLE_ENTERPRISE_ADMIN') || roles.includes('ROLE_OPERATOR_ADMIN')
}

export function isStationUser(user: CardUser): boolean {
  const roles = roleList(user)
  return !roles.some((r) => PLATFORM_ADMINS.includes(r)) && roles.some((r) => STATION_ROLES.includes(r))
}

/** The cards this user gets, in table order. */
export function availableCards(paths: ReadonlySet<string>, user: CardUser): CardDef[] {
  return CARDS.filter((card) => {
    if (!paths.has(card.target.path)) return false
    if (card.needs === 'orgAdmin') return isOrgAdmin(user)
    if (card.needs === 'stationUser') return isStationUser(user)
    return true
  })
}

// ---- requests and answers ----------------------------------------------------------------

export function cardRequest(card: CardDef, page: number): { url: string; params: Record<string, unknown> } {
  if (!card.paged) return { url: card.url, params: { ...card.params } }
  const wire = card.firstPage === 1 ? page : page - 1
  return { url: card.url, params: { ...card.params, page: wire, size: PAGE_SIZE } }
}

export class CardFormatError extends Error {}

/** A `success` false, or a `code` other than 200 and 0, fails. */
export function checkEnvelope(answer: unknown): unknown {
  if (answer && typeof answer === 'object') {
    const a = answer as { success?: unknown; code?: unknown; message?: unknown }
    if (a.success === false) throw new CardFormatError(typeof a.message === 'string' && a.message ? a.message : '加载失败，请重试')
    if (a.code !== undefined && a.code !== null && Number(a.code) !== 200 && Number(a.code) !== 0) {
      throw new CardFormatError(typeof a.message === 'string' && a.message ? a.message : '加载失败，请重试')
    }
  }
  return dataOf(answer)
}

export interface Row {
  id: string
  title: string
  code: string
  subtitle: string
  description: string
  meta: string
  status: string
  tone: Tone
  path: string
  query?: Record<string, string>
  action: string
  /** Approval rows open the approval dialog instead of navigating. */
  approvalId?: string
}

/** What a card shows: its page (from 1), rows, total (null while unknown), and load state. */
export interface CardState {
  page: number
  rows: Row[]
  total: number | null
  loading: boolean
  error: string
}

export interface RowContext {
  now: number
  /** Station names by MN, from the connection-test list. */
  mnNames?: ReadonlyMap<string, string>
}

export type CardOutcome =
  | { kind: 'reload'; page: number }
  | { kind: 'done'; rows: Row[]; total: number; page: number }

/** Turns a card's answer into rows, or asks for a reload on a clamped page. */
export function readCard(card: CardDef, answer: unknown, page: number, ctx: RowContext): CardOutcome {
  const data = checkEnvelope(answer)
  if (card.key === 'overview') {
    const total = (data as { stationTotal?: unknown } | null)?.stationTotal
    if (typeof total !== 'number' || !Number.isFinite(total)) throw new CardFormatError('站点统计格式异常')
    return { kind: 'done', rows: [], total, page: 1 }
  }
  if (card.paged) {
    const request = cardRequest(card, page)
    const normalized = normalizeAnswer({ code: 200, data }, { params: request.params }) as { data: { content: unknown[]; totalElements: number; totalPages: number } }
    const p = normalized.data
    if (!p || !Array.isArray(p.content)) throw new CardFormatError('列表格式异常')
    const last = Math.max(1, p.totalPages)
    if (page > last) return { kind: 'reload', page: last }
    return { kind: 'done', rows: buildRows(card, p.content, ctx), total: p.totalElements, page }
  }
  if (!Array.isArray(data)) throw new CardFormatError('列表格式异常')
  const rows = buildRows(card, data, ctx)
  const pages = Math.max(1, Math.ceil(rows.length / PAGE_SIZE))
  const shown = Math.min(Math.max(1, page), pages)
  return { kind: 'done', rows: rows.slice((shown - 1) * PAGE_SIZE, shown * PAGE_SIZE), total: rows.length, page: shown }
}

/** The text a failed card shows. */
export function cardErrorText(error: unknown): string {
  const e = (error && typeof error === 'object' ? error : {}) as { code?: unknown; errorCode?: unknown; kind?: unknown; status?: unknown }
  if (Number(e.code) === 1107 || e.errorCode === 'STATION_ACCESS_DENIED') return '当前账号未分配可查看的站点，请联系组织管理员'
  if (e.kind === 'permission' || Number(e.status) === 403) return '当前账号暂无查看权限'
  return '加载失败，请重试'
}

// ---- dates ---------------------------------------------------------------------------------

/** The last day of service: the Beijing date of the stored end instant minus one millisecond. */
export function serviceEndDate(end: unknown): string | null {
  const ms = parseBeijingTime(end)
  return ms === null ? null : formatBeijingDate(ms - 1)
}

const dateText = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v.trim().slice(0, 10) : '未设置')
const str = (v: unknown) => (v === null || v === undefined ? '' : String(v))

// ---- rows -----------------------------------------------------------------------------------

const FLOW_STATUS: Readonly<Record<string, string>> = { WAIT_START: '待开始', RUNNING: '执行中', RETURNED: '已退回', TIMEOUT: '已逾期' }
const WORK_KINDS: Readonly<Record<string, string>> = {
  STATION_INSPECTION: '周巡检',
  MONTHLY_OPS: '月度维护',
  QUARTERLY_OPS: '季度维护',
  PERIODIC_OPS: '周期运维',
  EXCEPTION_HANDLE: '异常整改',
  MANUAL_WORK: '工作任务',
  YEARLY_OPS: '年度维护',
}
const TODO_STATUS: Readonly<Record<string, string>> = { WAITING: '待处理', POOLED: '已汇总', PROCESSING: '处理中' }

type Rec = Record<string, unknown>
const recs = (list: readonly unknown[]) => list.filter((x): x is Rec => !!x && typeof x === 'object')
const isRecord = (v: unknown): v is Rec => !!v && typeof v === 'object' && !Array.isArray(v)

const workOrderLink = (id: unknown) => ({ path: '/operations/task', query: { taskId: str(id), openDetail: 'true' } })

function taskRows(list: readonly unknown[]): Row[] {
  return recs(list)
    .filter((w) => (w.finishedAt === null || w.finishedAt === undefined || w.finishedAt === '') && str(w.flowStatus) in FLOW_STATUS)
    .map((w) => {
      const flow = str(w.flowStatus)
      const kind = WORK_KINDS[str(w.type)] ?? '运维任务'
      const number = str(w.workflowNo)
      const canExecute = (w.taskExecution as Rec | undefined)?.canExecute === true
      return {
        id: str(w.id),
        title: str(w.stationName) || '站点名称待完善',
        code: str(w.stationCode),
        subtitle: number ? kind + ' · ' + number : kind,
        description: '',
        meta:
          '计划 ' + dateText(w.planStartTime) + ' · 截止 ' + dateText(w.deadline) +
          ' · 已完成 ' + Number(w.completedItems ?? 0) + '/' + Number(w.totalItems ?? 0) + ' 项',
        status: FLOW_STATUS[flow],
        tone: flow === 'TIMEOUT' ? 'danger' : 'primary',
        ...workOrderLink(w.id),
        action: canExecute ? '去处理' : '查看',
      }
    })
}

function todoRows(list: readonly unknown[]): Row[] {
  return recs(list).map((t) => {
    const hasOrder = t.workflowId !== null && t.workflowId !== undefined && t.workflowId !== ''
    const link = hasOrder
      ? workOrderLink(t.workflowId)
      : { path: '/operations/todo-center', query: { tab: 'todos', todoKind: 'WORK', stationCode: str(t.stationCode) } }
    return {
      id: str(t.id),
      title: str(t.itemName) || '工作待办',
      code: str(t.todoNumber),
      subtitle: str(t.stationName) || str(t.stationCode),
      description: str(t.content),
      meta: '截止 ' + dateText(t.deadline),
      status: TODO_STATUS[str(t.status)] ?? str(t.status),
      tone: t.urgency === 'URGENT' ? 'danger' : 'primary',
      ...link,
      action: '去处理',
    }
  })
}

function approvalRows(list: readonly unknown[]): Row[] {
  return recs(list).map((a) => ({
    id: str(a.approvalId),
    title: str(a.approvalTitle) || '待审批事项',
    code: str(a.approvalId),
    subtitle: str(a.stationName) || str(a.stationCode),
    description: '',
    meta: (str(a.submitterName) || '提交人待完善') + ' · ' + showBeijing(a.submitTime, ''),
    status: '待我审批',
    tone: 'warning',
    path: '/approval/unified-center',
    action: '查看审批',
    approvalId: str(a.approvalId),
  }))
}

function alertRows(list: readonly unknown[], ctx: RowContext): Row[] {
  return recs(list)
    .filter((a) => {
      const state = str(a.status)
      return state === 'ACTIVE' || state === 'ACKNOWLEDGED'
    })
    .map((a) => {
      const state = str(a.status)
      const warning = str(a.alertLevel) === 'WARNING'
      let meta = str(a.createdAt)
      if (state === 'ACKNOWLEDGED') meta += ' · 已确认待解除'
      else if (a.requireManualConfirm === true && a.isAcknowledged !== true) meta += ' · 待确认'
      return {
        id: str(a.id),
        title: ctx.mnNames?.get(str(a.mnNumber)) || '站点名称待确认',
        code: str(a.mnNumber),
        subtitle: str(a.monitoringFactors),
        description: str(a.message),
        meta,
        status: warning ? '预警' : '告警',
        tone: warning ? 'warning' : 'danger',
        path: '/hj212/alert',
        query: { tab: 'records' },
        action: '查看',
      }
    })
}

function contractRows(list: readonly unknown[], ctx: RowContext): Row[] {
  const today = formatBeijingDate(ctx.now)
  const rows: Array<Row & { left: number }> = []
  for (const c of recs(list)) {
    const display = isRecord(c.display) ? c.display : {}
    const stationNames = isRecord(display.stationName) ? display.stationName : {}
    const stations = Array.isArray(c.stations) ? recs(c.stations) : []
    for (const s of stations) {
      // The status lives on each station's service period.
      if (s.contractStatus !== 'ACTIVE' && s.contractStatus !== 'EXPIRED') continue
      const end = serviceEndDate(s.endDate)
      if (end === null) continue
      const left = daysBetween(today, end)
      if (left > 30) continue
      const code = str(s.stationCode)
      rows.push({
        id: str(c.id) + ':' + code,
        title: str(stationNames[code]) || code,
        code,
        subtitle: str(display.orgName),
        description: '合同 ' + str(c.contractNumber) + ' · 服务期至 ' + end,
        meta: c.hasPending === true ? '已有续签申请，请查看办理进度' : '请核对服务期并办理续签',
        status: left < 0 ? '已过期 ' + -left + ' 天' : left === 0 ? '今日到期' : left + ' 天后到期',
        tone: left < 0 ? 'danger' : 'warning',
        path: '/contracts/portfolio',
        action: '查看',
        left,
      })
    }
  }
  return rows.sort((a, b) => a.left - b.left).map(({ left: _left, ...row }) => row)
}

function stockRows(card: CardDef, list: readonly unknown[]): Row[] {
  return recs(list).map((i) => ({
    id: str(i.id),
    title: str(i.consumableName),
    code: str(i.itemNumber),
    subtitle: str(i.usedByStation),
    description: '未开封有效期 ' + dateText(i.unopenedExpiryDate) + ' · 开封有效期 ' + dateText(i.openedExpiryDate),
    meta: '',
    status: card.label,
    tone: card.key === 'expired' ? 'danger' : 'warning',
    path: card.target.path,
    query: card.target.query,
    action: '查看',
  }))
}

function certificateRows(list: readonly unknown[], ctx: RowContext): Row[] {
  const today = formatBeijingDate(ctx.now)
  return recs(list).map((c) => {
    const until = dateText(c.validUntil)
    const days = typeof c.daysUntilExpiry === 'number' ? c.daysUntilExpiry : until === '未设置' ? 0 : daysBetween(today, until)
    return {
      id: str(c.id),
      title: str(c.holderName) || str(c.stationName),
      code: str(c.certificateCode),
      subtitle: str(c.certificateName),
      description: '有效期至 ' + until,
      meta: '',
      status: days < 0 ? '已过期' : '即将到期',
      tone: days < 0 ? 'danger' : 'warning',
      path: '/station-certificates',
      action: '查看',
    }
  })
}

export function buildRows(card: CardDef, list: readonly unknown[], ctx: RowContext): Row[] {
  switch (card.key) {
    case 'tasks':
    case 'overdue':
      return taskRows(list)
    case 'work':
      return todoRows(list)
    case 'approvals':
      return approvalRows(list)
    case 'alerts':
      return alertRows(list, ctx)
    case 'contracts':
      return contractRows(list, ctx)
    case 'expired':
    case 'expiring':
    case 'low':
      return stockRows(card, list)
    case 'certificates':
      return certificateRows(list, ctx)
    default:
      return []
  }
}

/** Station names by MN from the connection-test list (any shape it cannot read gives none). */
export function mnNames(answer: unknown): Map<string, string> {
  const out = new Map<string, string>()
  let data: unknown
  try {
    data = checkEnvelope(answer)
  } catch {
    return out
  }
  const list = Array.isArray(data) ? data : Array.isArray((data as Rec | null)?.content) ? ((data as Rec).content as unknown[]) : []
  for (const item of recs(list)) {
    const mn = str(item.mnNumber)
    const name = str(item.stationName)
    if (mn && name) out.set(mn, name)
  }
  return out
}

/** The console's heading: the organisation name from the profile. */
export function organisationName(profile: { organization?: unknown; orgName?: unknown } | null | undefined): string {
  const org = profile?.organization as Rec | undefined
  const own = org && typeof org.orgName === 'string' && org.orgName ? org.orgName : ''
  return own || (typeof profile?.orgName === 'string' && profile.orgName ? profile.orgName : '') || '当前组织'
}
