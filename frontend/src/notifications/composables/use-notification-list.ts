// The notification center's list: filters, paging, statistics and type options, loaded
// for one identity, tab and station; reloaded every 30 s while shown and when another
// view reports a finished action.
import { computed, onActivated, onBeforeUnmount, onDeactivated, onMounted, reactive, ref, watch } from 'vue'
import { useRoute } from 'vue-router'
import { ElMessage } from 'element-plus'
import { currentIdentityToken } from '@/session/currentIdentity'
import { notificationApi, type NotificationItem, type NotificationListQuery, type NotificationStatistics } from '../api'
import { onActionDone, singleFlight } from '../bus'

export function useNotificationList(instance: string) {
  const route = useRoute()
  const REFRESH_MS = 30000
  const STALE = '通知读取已过期'

  const tab = ref<'open' | 'ended'>('open')
  const filters = reactive({ keyword: '', type: '', status: 'all', range: null as [string, string] | null })
  const page = ref(1)
  const size = ref(20)
  const sort = ref<{ sortBy?: string; sortDirection?: string }>({})
  const rows = ref<NotificationItem[]>([])
  const total = ref(0)
  const loading = ref(false)
  const refreshing = ref(false)
  const statistics = ref<NotificationStatistics>({})
  const typeOptions = ref<Array<{ code: string; name: string }>>([])
  const selection = ref<NotificationItem[]>([])
  let shown = false

  const stationCode = () => (typeof route.query.stationCode === 'string' ? route.query.stationCode : '')
  /** Everything a load depends on; a load for another identity is dropped. */
  const loadIdentity = () => JSON.stringify([currentIdentityToken(), route.path, tab.value, stationCode()])

  const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
  const unread = computed(() => num(statistics.value.unreadCount))
  const statCards = computed(() => [
    { key: 'unread', label: '未读消息', value: num(statistics.value.unreadCount) },
    { key: 'urgent', label: '紧急消息', value: num(statistics.value.urgentCount) },
    { key: 'today', label: '今日消息', value: num(statistics.value.todayCount) },
    { key: 'total', label: '全部消息', value: num(statistics.value.totalCount) },
  ])

  class StaleLoad extends Error {
    constructor() {
      super(STALE)
    }
  }
  function bound(asked: string): void {
    if (asked !== loadIdentity()) throw new StaleLoad()
  }

  const lists = singleFlight(async () => {
    const asked = loadIdentity()
    loading.value = true
    try {
      const params: NotificationListQuery = {
        page: page.value - 1,
        size: size.value,
        keyword: filters.keyword.trim() || undefined,
        type: filters.type || undefined,
        status: filters.status === 'all' ? '' : filters.status,
        stationCode: stationCode() || undefined,
        startTime: filters.range?.[0] || undefined,
        endTime: filters.range?.[1] || undefined,
        alertState: tab.value,
        ...sort.value,
      }
      const answer = await notificationApi.list(params)
      bound(asked)
      const content = answer?.data?.content
      rows.value = Array.isArray(content) ? (content as NotificationItem[]) : []
      total.value = num(answer?.data?.totalElements)
    } catch (error) {
      if (!(error instanceof StaleLoad)) throw error
    } finally {
      if (asked === loadIdentity()) loading.value = false
    }
  })

  const stats = singleFlight(async () => {
    const asked = loadIdentity()
    try {
      const answer = await notificationApi.statistics()
      bound(asked)
      const data = answer?.data
      statistics.value = data && typeof data === 'object' ? (data as NotificationStatistics) : {}
    } catch (error) {
      if (!(error instanceof StaleLoad)) console.warn('[通知] 统计读取失败:', error)
    }
  })

  const options = singleFlight(async () => {
    const asked = loadIdentity()
    try {
      const answer = await notificationApi.types()
      bound(asked)
      const list = answer?.data
      typeOptions.value = Array.isArray(list)
        ? list.filter((t): t is { code: string; name: string } => !!t && typeof t.code === 'string').map((t) => ({ code: t.code, name: String(t.name ?? t.code) }))
        : []
    } catch (error) {
      if (!(error instanceof StaleLoad)) console.warn('[通知] 类型读取失败:', error)
    }
  })

  const refreshes = singleFlight(async () => {
    refreshing.value = true
    try {
      await Promise.all([lists.request(), stats.request()])
    } finally {
      refreshing.value = false
    }
  })

  function refresh(): Promise<void> {
    return refreshes.request().catch(() => undefined)
  }

  function search(): void {
    page.value = 1
    void lists.request().catch(() => undefined)
  }

  function reset(): void {
    filters.keyword = ''
    filters.type = ''
    filters.status = 'all'
    filters.range = null
    page.value = 1
    size.value = 20
    void lists.request().catch(() => undefined)
  }

  function onTabChange(): void {
    selection.value = []
    page.value = 1
    void lists.request().catch(() => undefined)
  }

  function onSort({ prop, order }: { prop?: string; order?: 'ascending' | 'descending' | null }): void {
    sort.value = prop === 'createTime' && order ? { sortBy: 'createTime', sortDirection: order === 'ascending' ? 'asc' : 'desc' } : {}
    page.value = 1
    void lists.request().catch(() => undefined)
  }

  function onSelection(list: NotificationItem[]): void {
    selection.value = list
  }
  // ---- lifecycle: periodic reload while shown, reload on identity change --------------------------

  let timer: ReturnType<typeof setInterval> | null = null
  let stopBus: (() => void) | null = null

  function startTimer(): void {
    if (timer) return
    timer = setInterval(() => {
      if (!lists.running()) void lists.request().catch(() => undefined)
      void stats.request()
    }, REFRESH_MS)
  }
  function stopTimer(): void {
    if (timer) clearInterval(timer)
    timer = null
  }

  function show(): void {
    shown = true
    startTimer()
  }

  // The page's own address: leaving it for another page (while cached) is no reason to load.
  const ownPath = route.path
  watch(loadIdentity, () => {
    if (route.path !== ownPath) return
    selection.value = []
    rows.value = []
    void options.request()
    void refresh()
  })

  onMounted(() => {
    show()
    void options.request()
    void refresh()
    stopBus = onActionDone((identity, origin) => {
      if (origin === instance || identity !== currentIdentityToken()) return
      refreshes.request().catch(() => ElMessage.error('刷新通知失败，请重试'))
    })
  })
  let activations = 0
  onActivated(() => {
    show()
    // The first activation is the mount; later ones come back from the page cache.
    if (activations++ > 0) void refresh()
  })
  onDeactivated(() => {
    shown = false
    stopTimer()
  })
  onBeforeUnmount(() => {
    shown = false
    stopTimer()
    stopBus?.()
  })

  return { tab, filters, page, size, rows, total, loading, refreshing, typeOptions, selection, unread, statCards, lists, refresh, search, reset, onTabChange, onSort, onSelection }
}
