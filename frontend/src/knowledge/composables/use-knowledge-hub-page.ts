// The knowledge hub page's state, loads and actions: the address in the hash query, the
// list of the chosen section, the signed-in user's abilities, the unread count, the editors,
// and the context the hub's parts share (provided here).
import { logOut } from '@/session/logout'
import { confirmDialog } from '@/app/dialogs'
import { computed, onBeforeUnmount, onMounted, provide, ref, shallowRef, watch } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { useUserStore } from '@/session/userStore'
import { withPreviewTicket } from '@/preview/registry'
import { currentIdentityToken } from '@/session/currentIdentity'
import { consolePost, hubRequest } from '../api'
import { addressQuery, parseAddress, sameList, type AddressState } from '../hubLocation'
import { KINDS } from '../labels'
import { createPreviewKeeper, preparePreviewAddress, type PreviewDeps } from '../preview'
import { checkedList, errorText, readAllPages } from '../answers'
import { createStaleness, isStale, StaleAnswerError } from '../staleness'
import { HUB, PUBLIC_CONSOLE_ADDRESS, type HubContext, type Manufacturer, type Me, type Resource, type Topic } from './use-hub'

export function useKnowledgeHubPage() {
  const PAGE_SIZE = 12
  const UNREAD_MS = 60000

  type Row = Record<string, any> & { id: number }

  const store = useUserStore()
  const route = useRoute()
  const hubPath = route.path
  const router = useRouter()

  const loggedIn = computed(() => store.isLogin === true && !!store.accessToken)
  // The key and watch below follow the store; loads compare the token afresh, server included.
  const scopeText = computed(() => currentIdentityToken())
  const userName = computed(() => String(store.info.realName || store.info.userName || ''))

  const staleness = createStaleness(currentIdentityToken)
  const request = hubRequest(() => loggedIn.value)

  const me = ref<Me | null>(null)
  // Whether /me has answered (or failed) for the current login: the own and review views
  // depend on it (administrators review through /admin).
  const meLoaded = ref(false)
  const canManage = computed(() => loggedIn.value && me.value?.canManage === true)
  const manufacturers = ref<Manufacturer[]>([])
  const address = ref<AddressState>(parseAddress(route.query as Record<string, string>, loggedIn.value))
  const searchText = ref(address.value.q)
  const statusFilter = ref<string>('')
  const items = ref<Row[]>([])
  const total = ref(0)
  const page = ref(0)
  const listLoading = ref(false)
  const error = ref('')
  const unread = ref(0)
  const centerOpen = ref(false)
  const detailKey = ref(0)
  const editor = shallowRef<{ resource: Resource | null; scope: 'mine' | 'admin' } | null>(null)
  const topicEditorOpen = ref(false)
  const manufacturerEditing = shallowRef<{ item: Manufacturer | null } | null>(null)
  const topicEditing = ref<Topic | null>(null)
  const topicItem = ref<Topic | null>(null)
  const previewTick = ref(0)
  const credentialRevision = ref(0)

  const viewReady = computed(() => !address.value.view || !loggedIn.value || meLoaded.value)
  const listScope = computed<'public' | 'mine' | 'admin'>(() => (address.value.view ? (canManage.value ? 'admin' : 'mine') : 'public'))
  const detailScope = computed<'public' | 'mine' | 'admin'>(() => listScope.value)
  const listKind = computed<'resources' | 'topics' | 'manufacturers'>(() => {
    if (address.value.section === 'forum' || address.value.view === 'discussion') return 'topics'
    if (address.value.section === 'manufacturers' && !address.value.view) return 'manufacturers'
    return 'resources'
  })

  const previewDeps: PreviewDeps = {
    withTicket: (signal, cb) => withPreviewTicket(signal, cb),
    post: consolePost,
  }
  const keeper = createPreviewKeeper({
    prepare: (scope, fileId, signal) => preparePreviewAddress(previewDeps, scope, fileId, signal),
    onChange: () => (previewTick.value += 1),
  })

  async function tracked<T>(family: string, run: () => Promise<T>): Promise<T> {
    const token = staleness.capture(family)
    try {
      const result = await run()
      staleness.assert(token)
      return result
    } catch (e) {
      if (!staleness.isCurrent(token)) throw new StaleAnswerError()
      throw e
    }
  }

  function fail(e: unknown) {
    if (isStale(e)) return
    error.value = errorText(e)
  }

  // ---- address

  function setAddress(patch: Partial<AddressState>) {
    const next: AddressState = { ...address.value, ...patch }
    if (patch.section !== undefined && patch.section !== 'forum') next.topic = null
    // the hub stays where it was opened: inside the console's frame when opened from its menu
    void router.replace({ path: hubPath, query: addressQuery(next) }).catch(() => undefined)
  }

  function applySearch() {
    setAddress({ q: searchText.value })
  }

  function openResource(id: number) {
    setAddress({ resource: id, topic: null })
  }

  function openTopicItem(t: Row) {
    topicItem.value = { ...(t as unknown as Topic), mine: address.value.view === 'discussion' && !canManage.value }
    setAddress({ topic: t.id, resource: null })
  }

  function readAddress(): AddressState {
    return parseAddress(route.query as Record<string, string>, loggedIn.value)
  }

  watch(
    () => route.query,
    () => {
      if (route.path !== hubPath) return
      const next = readAddress()
      const listChanged = !sameList(next, address.value)
      if (next.topic !== address.value.topic && next.topic !== topicItem.value?.id) topicItem.value = null
      address.value = next
      searchText.value = next.q
      // Any change of the hash reads the list again (from the first page when it is another list).
      if (listChanged) statusFilter.value = ''
      void loadList(listChanged ? 0 : page.value)
    },
  )

  // ---- loads

  async function loadList(p = page.value) {
    if (!viewReady.value) return
    listLoading.value = true
    const a = address.value
    const kind = listKind.value
    const scope = listScope.value
    try {
      const params: Record<string, unknown> = { page: p, size: PAGE_SIZE }
      if (a.q) params.q = a.q
      let path: string
      if (kind === 'manufacturers') {
        path = '/public/manufacturers'
      } else {
        path = '/' + scope + (kind === 'topics' ? '/topics' : '/resources')
        if (kind === 'resources') {
          if ((KINDS as readonly string[]).includes(a.section)) params.kind = a.section
          if (a.manufacturerId !== null) params.manufacturerId = a.manufacturerId
        }
        if (scope !== 'public' && statusFilter.value) params.status = statusFilter.value
      }
      const data = await tracked('list', () => request(path, { params }))
      const list = checkedList<Row>(data)
      items.value = list.content
      total.value = list.totalElements
      page.value = p
    } catch (e) {
      if (!isStale(e)) {
        items.value = []
        total.value = 0
        fail(e)
      }
    } finally {
      listLoading.value = false
    }
  }

  async function loadManufacturers() {
    try {
      manufacturers.value = await tracked('manufacturers', () =>
        readAllPages<Manufacturer>((p, size) => request('/public/manufacturers', { params: { page: p, size } })),
      )
    } catch (e) {
      fail(e)
    }
  }

  async function loadMe() {
    meLoaded.value = false
    if (!loggedIn.value) {
      me.value = null
      meLoaded.value = true
      return
    }
    try {
      me.value = await tracked('me', () => request<Me>('/me'))
      meLoaded.value = true
    } catch (e) {
      if (isStale(e)) return
      meLoaded.value = true
      fail(e)
    }
  }

  watch(meLoaded, (ready) => {
    if (ready && address.value.view) void loadList(0)
  })

  async function refreshUnread() {
    if (!loggedIn.value) {
      unread.value = 0
      return
    }
    try {
      const data = await tracked('unread', () => request<unknown>('/mine/notifications/unread'))
      const n = typeof data === 'number' ? data : (data as { count?: unknown } | null)?.count
      unread.value = typeof n === 'number' && n >= 0 ? n : 0
    } catch (e) {
      fail(e)
    }
  }

  // ---- actions

  async function logout() {
    // the same question the console's own logout asks
    if (!(await confirmDialog('确定要退出登录吗？', '提示', '确定', '取消'))) return
    void logOut(store)
  }

  function goLogin() {
    void router.push({ path: '/login', query: { redirect: '/knowledge' } })
  }

  function startResource(scope: 'mine' | 'admin') {
    if (!loggedIn.value) {
      goLogin()
      return
    }
    openEditor(null, scope)
  }

  function openEditor(resource: Resource | null, scope: 'mine' | 'admin') {
    editor.value = { resource, scope }
  }

  function onSaved() {
    editor.value = null
    detailKey.value += 1
    void loadList()
  }

  function onManufacturerSaved() {
    manufacturerEditing.value = null
    void loadManufacturers()
    void loadList()
  }

  function startTopic() {
    if (!loggedIn.value) {
      goLogin()
      return
    }
    topicEditing.value = null
    topicEditorOpen.value = true
  }

  function onTopicSaved() {
    topicEditorOpen.value = false
    if (topicEditing.value) detailKey.value += 1
    topicEditing.value = null
    void loadList()
  }

  // A change of login or scope starts the page over.
  function resetPage() {
    keeper.closeAll()
    editor.value = null
    manufacturerEditing.value = null
    topicEditorOpen.value = false
    topicEditing.value = null
    topicItem.value = null
    centerOpen.value = false
    error.value = ''
    items.value = []
    total.value = 0
    unread.value = 0
    me.value = null
    statusFilter.value = ''
    // The address is read again for the new login (views need one); the hash itself is left
    // alone, so that a navigation under way (logout to the login page) is not overtaken.
    address.value = readAddress()
    void loadMe()
    void loadList(0)
    void refreshUnread()
  }

  watch(scopeText, (now, before) => {
    if (now !== before) resetPage()
  })

  // The login token changed (refresh or new login): prepared previews belong to the old one.
  watch(
    () => store.accessToken,
    (now, before) => {
      if (now !== before) credentialRevision.value += 1
    },
  )
  watch(credentialRevision, () => {
    if (loggedIn.value && keeper.entries().length) void keeper.refreshAll()
  })

  // ---- timers and page-wide listeners

  let unreadTimer: ReturnType<typeof setInterval> | null = null

  function onPlay(event: Event) {
    // Only one video plays at a time.
    const target = event.target
    if (!(target instanceof HTMLVideoElement)) return
    for (const v of document.querySelectorAll('video')) if (v !== target && !v.paused) v.pause()
  }

  onMounted(() => {
    document.addEventListener('play', onPlay, true)
    unreadTimer = setInterval(() => {
      if (document.visibilityState === 'visible') void refreshUnread()
    }, UNREAD_MS)
    void loadMe()
    void loadManufacturers()
    void loadList(0)
    void refreshUnread()
  })

  onBeforeUnmount(() => {
    document.removeEventListener('play', onPlay, true)
    if (unreadTimer) clearInterval(unreadTimer)
    keeper.closeAll()
  })

  const context: HubContext = {
    request,
    staleness,
    loggedIn,
    me,
    canManage,
    manufacturers,
    keeper,
    previewTick,
    tracked,
    fail,
    clearError: () => (error.value = ''),
    reloadList: () => void loadList(),
    refreshUnread: () => void refreshUnread(),
    openResource,
    openTopic: (id: number) => setAddress({ topic: id, resource: null }),
    consoleAddress: PUBLIC_CONSOLE_ADDRESS,
  }
  provide(HUB, context)

  return {
    PAGE_SIZE,
    router,
    loggedIn,
    scopeText,
    userName,
    me,
    canManage,
    manufacturers,
    address,
    searchText,
    statusFilter,
    items,
    total,
    page,
    listLoading,
    error,
    unread,
    centerOpen,
    detailKey,
    editor,
    topicEditorOpen,
    manufacturerEditing,
    topicEditing,
    topicItem,
    viewReady,
    detailScope,
    listKind,
    setAddress,
    applySearch,
    openResource,
    openTopicItem,
    loadList,
    logout,
    goLogin,
    startResource,
    openEditor,
    onSaved,
    onManufacturerSaved,
    startTopic,
    onTopicSaved,
  }
}
