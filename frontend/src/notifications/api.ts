// The notification service's calls and records. Writes answer the envelope itself:
// the callers count a write as done only by its `code` (rules.ts `isWriteDone`).
import { http } from '@/http'
import type { Envelope } from '@/http/envelope'

const BASE = 'auth-service/notification'

export interface NotificationItem {
  id: number
  title?: string | null
  content?: string | null
  notificationType?: string | null
  priority?: string | null
  isRead?: boolean
  readTime?: string | null
  createTime?: string | null
  scheduledTime?: string | null
  expiryTime?: string | null
  senderUserName?: string | null
  receiverUserName?: string | null
  stationCode?: string | null
  relatedEntityType?: string | null
  relatedEntityId?: number | string | null
  linkUrl?: string | null
  businessStatus?: string | null
  sendStatus?: string | null
  extraData?: string | null
  [key: string]: unknown
}

export interface NotificationPage {
  content?: unknown
  totalElements?: unknown
}

export interface NotificationStatistics {
  unreadCount?: unknown
  urgentCount?: unknown
  todayCount?: unknown
  totalCount?: unknown
}

export interface NotificationListQuery {
  page: number
  size: number
  keyword?: string
  type?: string
  status?: string
  stationCode?: string
  startTime?: string
  endTime?: string
  alertState?: string
  sortBy?: string
  sortDirection?: string
}

/** Quiet calls leave failures to the caller instead of the client's message. */
const quietly = (quiet: boolean) => (quiet ? { showErrorMessage: false } : {})
const user = (userCode: string) => encodeURIComponent(userCode)

export const notificationApi = {
  list: (query: NotificationListQuery, quiet = false) =>
    http.get<Envelope<NotificationPage>>({ url: `${BASE}/user`, params: { ...query }, ...quietly(quiet) }),
  one: (id: number) => http.get<Envelope<NotificationItem>>({ url: `${BASE}/user/${id}`, showErrorMessage: false }),
  unreadCount: () => http.get<Envelope<{ unreadCount?: unknown }>>({ url: `${BASE}/user/unread-count`, showErrorMessage: false }),
  statistics: () => http.get<Envelope<NotificationStatistics>>({ url: `${BASE}/user/statistics`, showErrorMessage: false }),
  types: () => http.get<Envelope<unknown>>({ url: `${BASE}/types`, showErrorMessage: false }),

  markRead: (id: number, quiet = false) => http.post<Envelope>({ url: `${BASE}/${id}/read`, ...quietly(quiet) }),
  markAllRead: (quiet = false) => http.post<Envelope>({ url: `${BASE}/all/read`, ...quietly(quiet) }),
  batchRead: (ids: number[]) => http.post<Envelope>({ url: `${BASE}/batch/read`, data: { ids } }),
  remove: (id: number, quiet = false) => http.delete<Envelope>({ url: `${BASE}/${id}`, ...quietly(quiet) }),
  batchRemove: (ids: number[], quiet = false) => http.delete<Envelope>({ url: `${BASE}/batch`, data: { ids }, ...quietly(quiet) }),

  channels: () => http.get<Envelope<unknown>>({ url: `${BASE}/channels`, showErrorMessage: false }),
  preferences: (userCode: string) => http.get<Envelope<unknown>>({ url: `${BASE}/preferences/${user(userCode)}`, showErrorMessage: false }),
  savePreferences: (userCode: string, body: Record<string, unknown> | undefined) =>
    http.put<Envelope>({ url: `${BASE}/preferences/${user(userCode)}`, data: body, showErrorMessage: false }),
  resetPreferences: (userCode: string) => http.post<Envelope>({ url: `${BASE}/preferences/${user(userCode)}/reset`, showErrorMessage: false }),
}
