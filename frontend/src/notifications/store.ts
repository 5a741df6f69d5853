import { defineStore } from 'pinia'
import { httpClient } from '@/http'
import { toast } from '@/shell/notify'
import { checkedCount, isWriteDone, type NotificationItem } from './rules'
import { announceActionDone } from './bus'
import { currentIdentityToken } from '@/session/currentIdentity'

export const N = 'auth-service/notification'

export interface NotificationFilters {
  keyword: string
  type: string
  status: string
  stationCode: string
  startTime: string
  endTime: string
}

const emptyFilters = (): NotificationFilters => ({ keyword: '', type: '', status: '', stationCode: '', startTime: '', endTime: '' })

function dataOf(answer: unknown): unknown {
  return answer && typeof answer === 'object' ? (answer as { data?: unknown }).data : undefined
}

/**
 * Notification list, statistics and unread count shown in the header. Every answer is
 * checked against the identity it was asked for; a change of identity clears the store.
 */
export const useNotificationStore = defineStore('notificationStore', {
  state: () => ({
    list: [] as NotificationItem[],
    statistics: null as Record<string, unknown> | null,
    unreadCount: 0,
    filters: emptyFilters(),
    panelLoading: false,
    identity: '',
  }),
  actions: {
    clear() {
      this.list = []
      this.statistics = null
      this.unreadCount = 0
      this.filters = emptyFilters()
      this.identity = currentIdentityToken()
    },
    /** Clears the store when the identity moved on; true when it did. */
    adoptIdentity(): boolean {
      const now = currentIdentityToken()
      if (now === this.identity) return false
      this.clear()
      return true
    },
    async fetchUnreadCount(): Promise<void> {
      const asked = currentIdentityToken()
      const answer = await httpClient.get({ url: `${N}/user/unread-count`, showErrorMessage: false })
      if (asked !== currentIdentityToken()) return
      const count = checkedCount((dataOf(answer) as { unreadCount?: unknown } | undefined)?.unreadCount)
      if (count !== undefined) this.unreadCount = count
    },
    /** The header panel's short list: unread notifications of open business. */
    async loadPanel(): Promise<void> {
      const asked = currentIdentityToken()
      this.panelLoading = true
      try {
        const answer = await httpClient.get({
          url: `${N}/user`,
          params: { page: 0, size: 10, sortBy: 'createTime', sortDirection: 'desc', status: 'unread', alertState: 'open' },
          showErrorMessage: false,
        })
        if (asked !== currentIdentityToken()) return
        const content = (dataOf(answer) as { content?: unknown } | undefined)?.content
        this.list = Array.isArray(content) ? (content as NotificationItem[]) : []
      } finally {
        if (asked === currentIdentityToken()) this.panelLoading = false
      }
    },
    lowerCount(by: number) {
      this.unreadCount = Math.max(0, this.unreadCount - by)
    },
    async markRead(id: number): Promise<boolean> {
      const asked = currentIdentityToken()
      const answer = await httpClient.post({ url: `${N}/${id}/read` })
      if (asked !== currentIdentityToken() || !isWriteDone(answer)) return false
      const item = this.list.find((n) => n.id === id)
      if (item && !item.isRead) {
        item.isRead = true
        item.readTime = new Date().toISOString()
        this.lowerCount(1)
      } else if (!item) {
        this.lowerCount(1)
      }
      void this.fetchUnreadCount().catch(() => undefined)
      announceActionDone(currentIdentityToken(), 'header')
      return true
    },
    async markAllRead(): Promise<boolean> {
      const asked = currentIdentityToken()
      const answer = await httpClient.post({ url: `${N}/all/read` })
      if (asked !== currentIdentityToken() || !isWriteDone(answer)) return false
      const now = new Date().toISOString()
      for (const item of this.list) if (!item.isRead) Object.assign(item, { isRead: true, readTime: now })
      this.unreadCount = 0
      toast.success('所有通知已标记为已读')
      void this.fetchUnreadCount().catch(() => undefined)
      announceActionDone(currentIdentityToken(), 'header')
      return true
    },
    async remove(id: number): Promise<boolean> {
      const asked = currentIdentityToken()
      const answer = await httpClient.delete({ url: `${N}/${id}` })
      if (asked !== currentIdentityToken() || !isWriteDone(answer)) return false
      const item = this.list.find((n) => n.id === id)
      this.list = this.list.filter((n) => n.id !== id)
      if (item && !item.isRead) this.lowerCount(1)
      toast.success('通知已删除')
      void this.fetchUnreadCount().catch(() => undefined)
      announceActionDone(currentIdentityToken(), 'header')
      return true
    },
    async batchRead(ids: number[]): Promise<boolean> {
      const asked = currentIdentityToken()
      const answer = await httpClient.post({ url: `${N}/batch/read`, data: { ids } })
      if (asked !== currentIdentityToken() || !isWriteDone(answer)) return false
      const now = new Date().toISOString()
      let lowered = 0
      for (const item of this.list) {
        if (ids.includes(item.id) && !item.isRead) {
          Object.assign(item, { isRead: true, readTime: now })
          lowered += 1
        }
      }
      this.lowerCount(lowered)
      toast.success('批量标记已读成功')
      void this.fetchUnreadCount().catch(() => undefined)
      announceActionDone(currentIdentityToken(), 'header')
      return true
    },
    async batchDelete(ids: number[]): Promise<boolean> {
      const asked = currentIdentityToken()
      const answer = await httpClient.delete({ url: `${N}/batch`, data: { ids } })
      if (asked !== currentIdentityToken() || !isWriteDone(answer)) return false
      const unread = this.list.filter((n) => ids.includes(n.id) && !n.isRead).length
      this.list = this.list.filter((n) => !ids.includes(n.id))
      this.lowerCount(unread)
      toast.success('批量删除成功')
      void this.fetchUnreadCount().catch(() => undefined)
      announceActionDone(currentIdentityToken(), 'header')
      return true
    },
  },
})

export type NotificationStore = ReturnType<typeof useNotificationStore>
