// The alert page's state, loads and actions, shared by its tabs and dialogs. Answers are
// applied only while the session they were asked for is still the one in use.
import { computed, inject, onBeforeUnmount, onMounted, provide, reactive, ref, watch, type InjectionKey } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { ElMessageBox } from 'element-plus'
import { toast } from '@/shell/notify'
import { localPage } from '@/http/paging'
import { useUserStore } from '@/session/userStore'
import { createPermissionChecks } from '@/navigation/permission'
import { STATION_LIST_FAILED } from '@/stations/api'
import { hj212Api } from '../api'
import { exceptionPresetFromAlert } from '@/ledger/exceptionRules'
import {
  CHANNELS,
  RECIPIENT_TYPES,
  RULE_DATA_TYPES,
  STATION_RULE_ONLY,
  alertFigures,
  alertIdFromQuery,
  filterAlerts,
  historyParams,
  isGlobalRule,
  newRule,
  recipientBody,
  ruleScopeCounts,
  tabFromQuery,
  validateRecipient,
  validateRule,
  type AccessStation,
  type AlertRecord,
  type AlertRule,
  type AlertTab,
  type HistoryFilter,
  type RecipientForm,
} from '../alerts'

export type Row = Record<string, unknown>

function createAlertManagement() {
  const route = useRoute()
  const router = useRouter()
  const user = useUserStore()
  const permissions = createPermissionChecks(() => user.info as Record<string, unknown>)
  const canHandle = computed(() => permissions.hasAuth('HJ212_ALERT:handle'))
  const currentUserName = computed(() => String(user.info.realName || user.info.userName || user.info.userCode || ''))

  // Answers are applied only while the session they were asked for is still the one in use.
  let sessionMark = 0
  let alive = true
  const stale = (mark: number) => !alive || mark !== sessionMark

  const tab = ref<AlertTab>(tabFromQuery(route.query.tab))

  // ---- open alerts
  const records = reactive({ rows: [] as AlertRecord[], loading: false, seq: 0 })
  const access = reactive({ rows: [] as Row[], loading: false, seq: 0 })
  const filter = reactive({ level: '', pendingOnly: false, keyword: '' })
  const filterPage = ref(1)
  const filterSize = ref(20)
  const stationByMn = computed(() => {
    const map = new Map<string, AccessStation>()
    for (const r of access.rows) {
      if (typeof r.mnNumber === 'string') map.set(r.mnNumber, { stationCode: String(r.stationCode ?? ''), stationName: String(r.stationName ?? '') })
    }
    return map
  })
  const accessStations = computed(() => {
    const seen = new Map<string, AccessStation>()
    for (const s of stationByMn.value.values()) if (s.stationCode && !seen.has(s.stationCode)) seen.set(s.stationCode, s)
    return [...seen.values()]
  })
  const figures = computed(() => alertFigures(records.rows))
  const filtered = computed(() => filterAlerts(records.rows, filter, stationByMn.value))
  const recordPage = computed(() => localPage(filtered.value, filterPage.value, filterSize.value))
  const stationOf = (row: AlertRecord) => stationByMn.value.get(String(row.mnNumber ?? ''))
  watch(filter, () => (filterPage.value = 1), { deep: true })

  async function loadAccess() {
    const seq = ++access.seq
    const mark = sessionMark
    access.loading = true
    try {
      const rows = await hj212Api.connectionTests()
      if (seq === access.seq && !stale(mark)) access.rows = rows
    } catch (error) {
      console.error('[HJ212] 接入记录加载失败', error)
    } finally {
      if (seq === access.seq) access.loading = false
    }
  }

  async function loadRecords() {
    const seq = ++records.seq
    const mark = sessionMark
    records.loading = true
    try {
      const [rows] = await Promise.all([hj212Api.activeAlerts(), loadAccess()])
      if (seq === records.seq && !stale(mark)) records.rows = rows as AlertRecord[]
    } catch (error) {
      if (seq === records.seq && !stale(mark)) toast.error(error instanceof Error && error.message ? error.message : '告警列表加载失败，请重试')
    } finally {
      if (seq === records.seq) records.loading = false
    }
  }

  const ack = reactive({ open: false, note: '', saving: false, target: null as AlertRecord | null })

  function openAcknowledge(row: AlertRecord) {
    ack.target = row
    ack.note = ''
    ack.open = true
  }

  async function submitAcknowledge() {
    if (!ack.target) return
    const mark = sessionMark
    ack.saving = true
    try {
      await hj212Api.acknowledge(ack.target.id, ack.note.trim())
      if (stale(mark)) return
      ack.open = false
      toast.success('告警已确认')
      void loadRecords()
    } catch {
      // shown by the HTTP client
    } finally {
      ack.saving = false
    }
  }

  async function resolveAlert(row: AlertRecord) {
    const mark = sessionMark
    try {
      await ElMessageBox.confirm('请确认已完成排查和处置。解除后将记录当前操作人，并同步关联异常台账。', '确认解除', { type: 'warning', confirmButtonText: '确认解除', cancelButtonText: '取消' })
    } catch {
      return
    }
    if (stale(mark)) return
    try {
      await hj212Api.resolve(row.id)
      if (stale(mark)) return
      toast.success('告警已解除')
      void loadRecords()
    } catch {
      // shown by the HTTP client
    }
  }

  // ---- deep link
  const linked = ref<Row | null>(null)

  async function openLinkedAlert() {
    const id = alertIdFromQuery(route.query.alertId)
    if (route.query.alertId !== undefined) {
      const { alertId: _dropped, ...rest } = route.query
      void router.replace({ query: rest })
    }
    if (!id) return
    const mark = sessionMark
    try {
      const alert = await hj212Api.alert(id)
      if (!stale(mark)) linked.value = alert
    } catch {
      // shown by the HTTP client
    }
  }

  // ---- history
  const emptyHistoryFilter = (): HistoryFilter => ({ keyword: '', stationCode: '', status: '', level: '', createdRange: null })
  const historyFilter = reactive<HistoryFilter>(emptyHistoryFilter())
  const history = reactive({ rows: [] as Row[], total: 0, page: 1, size: 20, loading: false, error: '', seq: 0 })

  async function loadHistory(page = history.page) {
    const seq = ++history.seq
    const mark = sessionMark
    history.loading = true
    history.error = ''
    try {
      const data = await hj212Api.alertHistory(historyParams(historyFilter, page, history.size))
      if (seq !== history.seq || stale(mark)) return
      const total = typeof data?.totalElements === 'number' ? (data.totalElements as number) : 0
      const lastPage = Math.max(1, Math.ceil(total / history.size))
      if (page > lastPage && total > 0) {
        history.loading = false
        void loadHistory(lastPage)
        return
      }
      history.rows = Array.isArray(data?.content) ? (data.content as Row[]) : []
      history.total = total
      history.page = page
    } catch {
      if (seq === history.seq && !stale(mark)) history.error = '历史告警加载失败，请重试'
    } finally {
      if (seq === history.seq) history.loading = false
    }
  }

  function resetHistory() {
    Object.assign(historyFilter, emptyHistoryFilter())
    void loadHistory(1)
  }

  // ---- station switch
  const savingSwitch = ref<string | null>(null)

  async function saveSwitch(row: Row, enabled: boolean) {
    const stationCode = String(row.stationCode ?? '')
    if (!stationCode || savingSwitch.value !== null) return
    const mark = sessionMark
    savingSwitch.value = stationCode
    try {
      await hj212Api.stationSwitch(stationCode, enabled)
      if (stale(mark)) return
      for (const r of access.rows) if (r.stationCode === stationCode) r.alert = { ...((r.alert as Row) ?? {}), enabled }
      toast.success(enabled ? '本站预警已开启，从现在起检测' : '本站预警及待发通知已关闭')
    } catch (error) {
      if (!stale(mark)) toast.error(error instanceof Error && error.message ? error.message : '预警开关保存失败')
    } finally {
      savingSwitch.value = null
    }
  }

  // ---- rules
  const rules = reactive({ rows: [] as Row[], loading: false, seq: 0 })
  const ruleScope = ref<'all' | 'global' | 'station'>('all')
  const scopeCounts = computed(() => ruleScopeCounts(rules.rows))
  const scopedRules = computed(() =>
    rules.rows.filter((r) => ruleScope.value === 'all' || (ruleScope.value === 'global') === isGlobalRule(r)),
  )
  const dataTypeLabel = (v: unknown) => RULE_DATA_TYPES.find((t) => t.value === v)?.label ?? String(v ?? '—')

  async function loadRules() {
    const seq = ++rules.seq
    const mark = sessionMark
    rules.loading = true
    try {
      const rows = await hj212Api.rules()
      if (seq === rules.seq && !stale(mark)) rules.rows = rows
    } catch (error) {
      console.error('[HJ212] 告警规则加载失败', error)
    } finally {
      if (seq === rules.seq) rules.loading = false
    }
  }

  const ruleDialog = reactive({ open: false, saving: false, rule: newRule() })
  const cascade = reactive({
    stations: [] as Row[],
    mns: [] as string[],
    devices: [] as Row[],
    factors: [] as Row[],
    loadingMns: false,
    loadingDevices: false,
    loadingFactors: false,
  })
  // A device factor names its code `factorCode`; the rule stores it as `monitoringFactors`.
  const factorCode = (f: Row) => String(f.factorCode ?? '')
  const chosenFactor = computed(() => cascade.factors.find((f) => factorCode(f) === ruleDialog.rule.monitoringFactors))

  async function onRuleStation(keep = false) {
    const rule = ruleDialog.rule
    const station = rule.stationCode
    if (!keep) {
      rule.mnNumber = ''
      rule.deviceCode = ''
      rule.monitoringFactors = ''
    }
    cascade.mns = []
    cascade.devices = []
    cascade.factors = []
    if (!station) return
    cascade.loadingMns = true
    cascade.loadingDevices = true
    const [bindings, devices] = await Promise.allSettled([hj212Api.stationBindings(station), hj212Api.stationDevices(station)])
    // the user may have chosen another station meanwhile
    if (ruleDialog.rule.stationCode !== station) return
    cascade.loadingMns = false
    cascade.loadingDevices = false
    cascade.mns = bindings.status === 'fulfilled' ? bindings.value.map((b) => String(b.mnNumber ?? '')).filter(Boolean) : []
    cascade.devices = devices.status === 'fulfilled' ? devices.value : []
    if (!keep && cascade.mns.length === 1) rule.mnNumber = cascade.mns[0]
    if (keep && rule.deviceCode) await onRuleDevice(true)
  }

  function onRuleMn() {
    // the MN is the level above the device in the form's order
    ruleDialog.rule.deviceCode = ''
    ruleDialog.rule.monitoringFactors = ''
    cascade.factors = []
  }

  async function onRuleDevice(keep = false) {
    const rule = ruleDialog.rule
    const device = rule.deviceCode
    if (!keep) rule.monitoringFactors = ''
    cascade.factors = []
    if (!device) return
    cascade.loadingFactors = true
    try {
      const factors = await hj212Api.deviceFactors(device)
      if (ruleDialog.rule.deviceCode === device) cascade.factors = factors
    } catch {
      if (ruleDialog.rule.deviceCode === device) cascade.factors = []
    } finally {
      if (ruleDialog.rule.deviceCode === device) cascade.loadingFactors = false
    }
  }

  async function openRule(row: Row | null) {
    ruleDialog.rule = row ? ({ ...newRule(), ...row } as AlertRule) : newRule()
    ruleDialog.open = true
    if (!cascade.stations.length) {
      try {
        cascade.stations = await hj212Api.simpleStations()
      } catch (error) {
        console.error('[HJ212] 站点列表加载失败', error)
        toast.error((error as Error)?.message || STATION_LIST_FAILED)
      }
    }
    if (ruleDialog.rule.stationCode) await onRuleStation(true)
  }

  async function saveRule() {
    const rule = ruleDialog.rule
    if (!rule.stationCode || !rule.mnNumber || !cascade.mns.includes(rule.mnNumber)) {
      toast.warning(STATION_RULE_ONLY)
      return
    }
    const message = validateRule(rule, cascade.mns)
    if (message) {
      toast.warning(message)
      return
    }
    const mark = sessionMark
    ruleDialog.saving = true
    try {
      if (rule.id !== undefined && rule.id !== null) {
        await hj212Api.updateRule(rule.id, { ...rule })
        if (!stale(mark)) toast.success('规则更新成功')
      } else {
        await hj212Api.createRule({ ...rule })
        if (!stale(mark)) toast.success('规则创建成功')
      }
      if (stale(mark)) return
      ruleDialog.open = false
      void loadRules()
    } catch {
      // shown by the HTTP client
    } finally {
      ruleDialog.saving = false
    }
  }

  async function toggleRule(row: Row, enabled: boolean) {
    const previous = row.isEnabled
    row.isEnabled = enabled
    try {
      await hj212Api.updateRule(row.id as string, { ...row, isEnabled: enabled })
      toast.success('规则状态已更新')
    } catch {
      row.isEnabled = previous
    }
  }

  async function deleteRule(row: Row) {
    try {
      await ElMessageBox.confirm('确定要删除此告警规则吗？', '提示', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
    } catch {
      return
    }
    try {
      await hj212Api.deleteRule(row.id as string)
      void loadRules()
    } catch {
      // shown by the HTTP client
    }
  }

  // ---- recipients
  const channels = ref<string[]>(['SYSTEM'])
  const emptyRecipient = (): RecipientForm => ({ recipientType: 'USER', recipientCode: '', recipientRole: '', priority: 0, channels: ['SYSTEM'] })
  const recip = reactive({ open: false, rule: null as Row | null, rows: [] as Row[], loading: false, seq: 0, form: emptyRecipient() })
  const recipientTypeLabel = (v: unknown) => RECIPIENT_TYPES.find((t) => t.value === v)?.label ?? String(v ?? '')
  const channelLabel = (v: string) => CHANNELS.find((c) => c.value === v)?.label ?? v

  async function loadRecipients() {
    if (!recip.rule || recip.rule.useDefaultRecipients) return
    const seq = ++recip.seq
    recip.loading = true
    try {
      const rows = await hj212Api.recipients(recip.rule.id as string)
      if (seq === recip.seq) recip.rows = rows
    } catch {
      // shown by the HTTP client
    } finally {
      if (seq === recip.seq) recip.loading = false
    }
  }

  function openRecipients(row: Row) {
    recip.rule = row
    recip.rows = []
    recip.form = emptyRecipient()
    recip.open = true
    void loadRecipients()
  }

  async function addRecipient() {
    const message = validateRecipient(recip.form, channels.value)
    if (message) {
      toast.warning(message)
      return
    }
    try {
      await hj212Api.addRecipient(recip.rule!.id as string, recipientBody(recip.form, channels.value))
      recip.form = emptyRecipient()
      void loadRecipients()
    } catch {
      // shown by the HTTP client
    }
  }

  async function deleteRecipient(row: Row) {
    try {
      await ElMessageBox.confirm('确定要删除此接收人配置吗？', '提示', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
    } catch {
      return
    }
    try {
      await hj212Api.deleteRecipient(row.id as string)
      void loadRecipients()
    } catch {
      // shown by the HTTP client
    }
  }

  async function toggleRecipient(row: Row, enabled: boolean) {
    const previous = row.isEnabled
    row.isEnabled = enabled
    try {
      await hj212Api.recipientStatus(row.id as string, enabled)
    } catch {
      row.isEnabled = previous
    }
  }

  // ---- tabs and session
  function loadTab(which: AlertTab) {
    if (which === 'records') void loadRecords()
    else if (which === 'history') {
      void loadAccess()
      void loadHistory(1)
    } else if (which === 'switches') void loadAccess()
    else void loadRules()
  }

  function onTab(name: string | number) {
    tab.value = tabFromQuery(name)
    void router.replace({ query: { ...route.query, tab: tab.value } })
    loadTab(tab.value)
  }

  watch(
    () => [user.accessToken, user.info.userCode, user.sessionVersion],
    () => {
      sessionMark += 1
      records.rows = []
      access.rows = []
      history.rows = []
      rules.rows = []
      ack.open = false
      ruleDialog.open = false
      recip.open = false
      linked.value = null
      loadTab(tab.value)
    },
  )

  // The page stays cached: a later link (home console, notifications) only changes the query.
  const ownPath = route.path
  watch(
    () => route.query.tab,
    (value) => {
      if (route.path !== ownPath || value === undefined) return
      const next = tabFromQuery(value)
      if (next === tab.value) return
      tab.value = next
      loadTab(next)
    },
  )
  watch(
    () => route.query.alertId,
    (value) => {
      if (route.path === ownPath && value !== undefined) void openLinkedAlert()
    },
  )

  onMounted(() => {
    loadTab(tab.value)
    void openLinkedAlert()
    hj212Api.notificationChannels().then((list) => (channels.value = list))
  })

  // An alert (never a warning) opens the exception form with the alert preset.
  const exceptionPreset = ref<Record<string, unknown> | null>(null)
  function openException(row: AlertRecord): void {
    exceptionPreset.value = exceptionPresetFromAlert(row, stationOf(row))
  }
  const closeException = () => (exceptionPreset.value = null)

  onBeforeUnmount(() => {
    alive = false
  })

  return {
    exceptionPreset,
    openException,
    closeException,
    tab,
    onTab,
    records,
    loadRecords,
    figures,
    filter,
    filterPage,
    filterSize,
    recordPage,
    stationOf,
    canHandle,
    openAcknowledge,
    resolveAlert,
    ack,
    currentUserName,
    submitAcknowledge,
    linked,
    history,
    historyFilter,
    accessStations,
    loadHistory,
    resetHistory,
    access,
    savingSwitch,
    saveSwitch,
    rules,
    ruleScope,
    scopeCounts,
    scopedRules,
    dataTypeLabel,
    openRule,
    toggleRule,
    deleteRule,
    ruleDialog,
    cascade,
    factorCode,
    chosenFactor,
    onRuleStation,
    onRuleMn,
    onRuleDevice,
    saveRule,
    recip,
    channels,
    recipientTypeLabel,
    channelLabel,
    openRecipients,
    addRecipient,
    deleteRecipient,
    toggleRecipient,
  }
}

export type AlertManagement = ReturnType<typeof createAlertManagement>

const ALERT_MANAGEMENT: InjectionKey<AlertManagement> = Symbol('hj212-alert-management')

/** Creates the page's state and hands it to the tabs and dialogs below; call once, in the page. */
export function provideAlertManagement(): AlertManagement {
  const state = createAlertManagement()
  provide(ALERT_MANAGEMENT, state)
  return state
}

export function useAlertManagement(): AlertManagement {
  const state = inject(ALERT_MANAGEMENT)
  if (!state) throw new Error('hj212: alert page state missing')
  return state
}
