import { reactive } from 'vue'
import { checkServerAddress, serverOriginOrNull } from './serverAddress'

export type ToolsTab = 'connection' | 'logs' | 'ports'
type RequestKind = 'info' | 'health' | 'tab'
type LoadingKey = 'infoLoading' | 'healthLoading' | 'tabLoading'
type ErrorKey = 'error' | 'healthError' | 'tabError'

export interface HostInfo {
  name?: string
  version?: string
  clientType?: string
  platform?: string
  server?: string
  [key: string]: unknown
}

export interface ToolsDeps {
  call<T = unknown>(endpoint: string, body?: unknown, signal?: AbortSignal): Promise<T>
  suspendPreview(): Promise<unknown>
  pauseDesktopConnection(): void
  /** Reads the desktop information again when the page has no server stamp yet. */
  recoverServerStamp?(): Promise<unknown>
  clearLocalSession(): void
  nextTick(): Promise<unknown>
  clearRealmStorage(): void
  setHash(hash: string): void
  reload(): void
  confirm(): Promise<boolean>
  errorBox(message: string): Promise<unknown>
  warn(message: string): void
}

/** State and actions of the desktop tools panel, kept apart from its markup. */
export function createDesktopToolsModel(deps: ToolsDeps) {
  const state = reactive({
    visible: false,
    saving: false,
    tab: 'connection' as ToolsTab,
    server: '',
    error: '',
    info: null as HostInfo | null,
    health: null as { reachable?: boolean; message?: string } | null,
    logs: [] as Array<Record<string, unknown>>,
    ports: [] as Array<Record<string, unknown>>,
    infoLoading: false,
    healthLoading: false,
    tabLoading: false,
    healthError: '',
    tabError: '',
    epoch: 0,
    committing: false,
  })
  const pending: Partial<Record<RequestKind, AbortController>> = {}

  async function runRequest<T>(
    kind: RequestKind,
    loading: LoadingKey,
    errorField: ErrorKey,
    call: (signal: AbortSignal) => Promise<T>,
    apply: (data: T) => void,
  ): Promise<void> {
    if (!state.visible || state.saving) return
    pending[kind]?.abort()
    const handle = new AbortController()
    pending[kind] = handle
    const epoch = state.epoch
    state[loading] = true
    state[errorField] = ''
    const current = () => state.visible && state.epoch === epoch && pending[kind] === handle && !handle.signal.aborted
    try {
      const data = await call(handle.signal)
      if (current()) apply(data)
    } catch (error) {
      if (current()) {
        const message = (error as { message?: unknown })?.message
        state[errorField] = typeof message === 'string' && message ? message : '本机查询失败，请重试'
      }
    } finally {
      if (current()) {
        state[loading] = false
        delete pending[kind]
      }
    }
  }

  function abandonAll(): void {
    state.epoch += 1
    for (const kind of Object.keys(pending) as RequestKind[]) {
      pending[kind]?.abort()
      delete pending[kind]
    }
    state.infoLoading = false
    state.healthLoading = false
    state.tabLoading = false
  }

  function resetAll(): void {
    abandonAll()
    state.info = null
    state.health = null
    state.logs = []
    state.ports = []
    state.error = ''
    state.healthError = ''
    state.tabError = ''
    state.server = ''
    if (!state.committing) state.saving = false
  }

  function readInfo(): Promise<void> {
    return runRequest('info', 'infoLoading', 'error', (signal) => deps.call<HostInfo>('info', undefined, signal), (data) => {
      state.info = data
      state.server = typeof data?.server === 'string' ? data.server : ''
    })
  }

  function open(): Promise<void> {
    if (state.saving || state.visible) return Promise.resolve()
    resetAll()
    state.tab = 'connection'
    state.server = ''
    state.visible = true
    const epoch = state.epoch
    // a failed start-up read left the page without a stamp: opening the panel retries it
    const recovered = deps.recoverServerStamp?.().then(
      () => '',
      (error: unknown) => ((error as { message?: unknown })?.message as string) || '本机查询失败，请重试',
    )
    return readInfo().then(async () => {
      const failure = await recovered
      if (failure && state.visible && state.epoch === epoch && !state.error) state.error = failure
    })
  }

  function close(): void {
    resetAll()
    state.visible = false
  }

  function switchTab(tab: ToolsTab): void {
    pending.tab?.abort()
    delete pending.tab
    state.tabLoading = false
    state.tabError = ''
    state.tab = tab
  }

  function loadTab(tab: ToolsTab = state.tab): Promise<void> {
    if (tab === 'logs') {
      return runRequest('tab', 'tabLoading', 'tabError', (s) => deps.call<Array<Record<string, unknown>> | null>('logs', undefined, s), (d) => {
        state.logs = Array.isArray(d) ? d : []
      })
    }
    if (tab === 'ports') {
      return runRequest('tab', 'tabLoading', 'tabError', (s) => deps.call<Array<Record<string, unknown>> | null>('ports', undefined, s), (d) => {
        state.ports = Array.isArray(d) ? d : []
      })
    }
    return Promise.resolve()
  }

  function testConnection(): Promise<void> {
    if (!state.info) return Promise.resolve()
    state.health = null
    return runRequest('health', 'healthLoading', 'healthError', (s) => deps.call<{ reachable?: boolean; message?: string }>('health', undefined, s), (d) => {
      state.health = d
    })
  }

  async function saveServer(): Promise<void> {
    if (state.saving || !state.visible || !state.info || state.infoLoading) return
    let target: string
    try {
      target = checkServerAddress(state.server)
    } catch (error) {
      deps.warn((error as Error)?.message || '服务器地址无效')
      return
    }
    if (serverOriginOrNull(state.info.server) === target) {
      deps.warn('服务器地址未变化')
      return
    }
    const epoch = state.epoch
    const typed = state.server
    const infoServer = state.info.server
    state.saving = true
    let confirmed = false
    try {
      confirmed = await deps.confirm()
    } catch {
      confirmed = false
    }
    if (!confirmed || !state.visible || state.epoch !== epoch || state.server !== typed || state.info?.server !== infoServer) {
      if (state.epoch === epoch) state.saving = false
      return
    }

    // point of no return: from here the page always ends on the login page after a reload
    state.committing = true
    abandonAll()
    try {
      deps.pauseDesktopConnection()
      deps.clearLocalSession()
      await deps.nextTick()
      deps.clearRealmStorage()
      deps.setHash('#/login')
      const ticket = await deps.suspendPreview()
      await deps.call('settings', ticket ? { server: target, ticket } : { server: target })
    } catch (error) {
      const message = (error as { message?: unknown })?.message
      const text = typeof message === 'string' && message ? message : '保存服务器失败'
      state.error = text
      try {
        await deps.errorBox(text + '。已退出登录，返回后请确认实际服务器地址再登录。')
      } catch {
        /* the box was dismissed; reload anyway */
      }
    } finally {
      deps.setHash('#/login')
      deps.reload()
      state.committing = false
      state.saving = false
    }
  }

  return { state, open, close, readInfo, switchTab, loadTab, testConnection, saveServer, resetAll }
}

export type DesktopToolsModel = ReturnType<typeof createDesktopToolsModel>
