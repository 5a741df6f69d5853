// One work order in the execution dialog: its reads, and every action bound to the order and
// user it was started for. A late answer for another order or user changes nothing.
import { computed, ref, shallowRef } from 'vue'
import { useUserStore } from '@/session/userStore'
import { toast } from '@/shell/notify'
import { allows, fillLock, refusal, type Action } from '../actions'
import { tasksApi, type CheckItem, type RecordLink, type WorkOrder } from '../api'
import { checkOutReceipt, checkPosition, completionReceipt, preflightIssues, ReceiptError, stateReceipt, submitReceipt, type StateTarget } from '../receipts'

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback)

export interface Position {
  latitude: number
  longitude: number
}

/** The web view's geolocation, with the dialog's own failure texts. */
export function readPosition(geo: Geolocation | undefined = typeof navigator !== 'undefined' ? navigator.geolocation : undefined): Promise<Position> {
  if (!geo) return Promise.reject(new Error('浏览器不支持定位'))
  return new Promise((resolve, reject) =>
    geo.getCurrentPosition(
      (p) => resolve({ latitude: p.coords.latitude, longitude: p.coords.longitude }),
      (e) => reject(new Error('定位失败：' + (e.message || '未知原因'))),
      { enableHighAccuracy: true, timeout: 15000, maximumAge: 0 },
    ),
  )
}

export function useTaskExecution(locate: () => Promise<Position> = () => readPosition()) {
  const user = useUserStore()
  const order = shallowRef<WorkOrder | null>(null)
  const items = ref<CheckItem[]>([])
  const links = ref<RecordLink[]>([])
  const issues = ref<Record<string, unknown>[]>([])
  const loading = ref(false)
  const busy = ref(false)
  const error = ref('')
  let seq = 0
  let openedId = 0
  let closed = true

  const identity = () => String(user.info?.userCode ?? '') + '|' + user.getToken()
  /** a guard for work started now: still the same order, user and request */
  function ticket() {
    const at = ++seq
    const who = identity()
    const id = openedId
    return () => !closed && at === seq && who === identity() && id === openedId
  }

  async function load(id = openedId): Promise<void> {
    openedId = id
    closed = false
    const current = ticket()
    loading.value = true
    error.value = ''
    try {
      const [o, its, ls] = await Promise.all([tasksApi.order(id), tasksApi.items(id), tasksApi.links(id)])
      if (!current()) return
      order.value = o
      items.value = its
      links.value = ls
    } catch (e) {
      if (current()) error.value = messageOf(e, '工单读取失败')
    } finally {
      if (current()) loading.value = false
    }
  }

  function close(): void {
    closed = true
    seq++
    order.value = null
    items.value = []
    links.value = []
    issues.value = []
    busy.value = false
    loading.value = false
  }

  const can = (action: Action) => (order.value ? allows(order.value, action, items.value) : false)
  const lock = computed(() => (order.value ? fillLock(order.value) : { locked: true, message: '' }))

  /** Runs one action at a time; the reload after it is reported apart from the action. */
  async function act(action: Action | null, work: (isCurrent: () => boolean) => Promise<string | null>): Promise<boolean> {
    const o = order.value
    if (!o || busy.value) return false
    if (action && !allows(o, action, items.value)) {
      toast.warning(refusal(o, action))
      return false
    }
    busy.value = true
    const current = ticket()
    let message: string | null
    try {
      message = await work(current)
    } catch (e) {
      if (current()) toast.error(messageOf(e, '操作未确认，请重新加载核对'))
      if (current()) busy.value = false
      return false
    }
    if (!current()) return false
    try {
      await reloadQuiet(current)
      if (message) toast.success(message)
    } catch (e) {
      if (current()) toast.warning('操作已保存，但刷新失败：' + messageOf(e, '未知原因'))
    } finally {
      if (current()) busy.value = false
    }
    return true
  }

  async function reloadQuiet(current: () => boolean): Promise<void> {
    const id = openedId
    const [o, its, ls] = await Promise.all([tasksApi.order(id), tasksApi.items(id), tasksApi.links(id)])
    if (!current()) return
    order.value = o
    items.value = its
    links.value = ls
  }

  const stateChange = (action: 'start' | 'suspend' | 'resume', target: StateTarget, call: (id: number) => Promise<unknown>, text: () => string) =>
    act(action, async () => {
      const o = order.value!
      stateReceipt(await call(o.id), o.id, target)
      return text()
    })

  const start = () => stateChange('start', 'RUNNING', tasksApi.start, () => '已开始执行')
  const suspend = () => stateChange('suspend', 'SUSPENDED', tasksApi.suspend, () => '已挂起（冻结执行，可随时恢复）')
  const resume = () =>
    stateChange('resume', 'WAIT_START', tasksApi.resume, () => (order.value?.onSite === false ? '已恢复为待启动，可直接开始执行' : '已恢复为待启动，可重新打卡执行'))

  /** The preflight: open issues stop completion and are listed. */
  async function preflight(given?: () => boolean): Promise<boolean> {
    const o = order.value
    if (!o) return false
    const current = given ?? ticket()
    try {
      const list = preflightIssues(await tasksApi.completionDetails(o.id))
      if (!current()) return false
      issues.value = list
      if (list.length) {
        toast.warning('请先处理完成检查中列出的事项')
        return false
      }
      return true
    } catch (e) {
      if (current()) toast.error(messageOf(e, '完成预检响应格式异常，请重新加载核对'))
      return false
    }
  }

  /**
   * Completion with an optional check-out. The order stays completed whatever the
   * check-out answers; a check-out that is not confirmed is said so.
   */
  async function complete(remarks: string, checkOut: boolean): Promise<'done' | 'failed'> {
    const o = order.value
    if (!o || busy.value) return 'failed'
    busy.value = true
    const current = ticket()
    try {
      if (!(await preflight(current))) return 'failed'
      const [fresh, freshItems] = await Promise.all([tasksApi.order(o.id), tasksApi.items(o.id)])
      if (!current()) return 'failed'
      if (!allows(fresh, 'complete', freshItems)) {
        toast.warning('当前工单执行权限或状态已变化，请重新加载核对')
        return 'failed'
      }
      completionReceipt(await tasksApi.complete(o.id, remarks), o.id)
    } catch (e) {
      if (current()) toast.error(messageOf(e, '操作回执未确认，请重新加载原工单核对，勿重复提交'))
      return 'failed'
    } finally {
      if (current()) busy.value = false
    }
    if (!current()) return 'done'
    let message = '工单已完成'
    let good = true
    if (checkOut && o.onSite !== false) {
      try {
        const at = await locate()
        const pos = checkPosition(at.latitude, at.longitude)
        const answer = (await tasksApi.checkOut({ ...pos, stationCode: o.stationCode, completeWorkflowIds: [] })) as { data?: unknown; message?: unknown }
        checkOutReceipt(answer?.data, o.stationCode, typeof answer?.message === 'string' ? answer.message : '')
        message = '工单已完成，出站打卡成功'
      } catch (e) {
        good = false
        message = '工单已完成，但出站未确认：' + messageOf(e, '出站回执未确认，请核对打卡记录')
      }
    }
    if (!current()) return 'done'
    try {
      await reloadQuiet(current)
      if (good) toast.success(message)
      else toast.warning(message)
    } catch (e) {
      toast.warning(good ? '工单已完成，但刷新失败：' + messageOf(e, '未知原因') : message)
    }
    return 'done'
  }

  const submit = (comment = '') =>
    act('submit', async () => {
      const outcome = submitReceipt(await tasksApi.submitApproval(order.value!.id, comment))
      return outcome.notice
    })
  const recall = (comment: string) =>
    act('recall', async () => {
      await tasksApi.recallApproval(order.value!.id, comment)
      return '审批已撤回'
    })
  const correct = (reason: string) =>
    act('correct', async () => {
      const v = order.value!.version
      if (typeof v !== 'number') throw new ReceiptError('缺少工作流版本，请刷新')
      await tasksApi.correct(order.value!.id, v, reason)
      return '更正工作流已创建'
    })
  const enterMaintenance = () => act('maintenance', async () => (await tasksApi.enterMaintenance(order.value!.id), '已进入维护状态（计时开始）'))
  const exitMaintenance = () => act('maintenance', async () => (await tasksApi.exitMaintenance(order.value!.id), '已退出维护状态'))
  const supplementary = (reason: string) =>
    act(null, async () => {
      await tasksApi.supplementary(order.value!.stationCode, reason, order.value!.id)
      return '补打卡成功'
    })

  // ---- items
  /** Replaces a row with the server's answer. */
  function replaceItem(answer: unknown): void {
    const data = (answer as { data?: CheckItem })?.data
    if (!data || typeof data.id !== 'number') throw new ReceiptError('操作回执未确认，请重新加载原工单核对，勿重复提交')
    items.value = items.value.map((i) => (i.id === data.id ? data : i))
  }
  const itemAct = (work: () => Promise<string | null>) => act('fill', async () => work())

  const saveResult = (item: CheckItem, resultState: 0 | 1 | null, actualValue: string | null) =>
    itemAct(async () => {
      replaceItem(await tasksApi.completeItem(item.id, { resultState, actualValue, remarks: item.remarks ?? '' }))
      return null
    })
  const skip = (item: CheckItem, reason: string) =>
    itemAct(async () => {
      replaceItem(await tasksApi.skipItem(item.id, reason))
      return null
    })
  const saveRemarks = (item: CheckItem, remarks: string) =>
    itemAct(async () => {
      replaceItem(await tasksApi.saveItem(item.id, { remarks }))
      return null
    })
  const upload = (item: CheckItem, file: File) =>
    itemAct(async () => {
      if (file.size > 20 * 1024 * 1024) throw new Error('单个附件不能超过 20MB')
      try {
        await tasksApi.uploadAttachment(item.id, file)
      } catch {
        throw new Error('附件上传失败')
      }
      return '附件上传成功'
    })
  const removeAttachment = (item: CheckItem, attachmentId: number) =>
    itemAct(async () => {
      await tasksApi.deleteAttachment(item.id, attachmentId)
      return null
    })
  const link = (item: CheckItem, recordId: number) =>
    itemAct(async () => {
      await tasksApi.link({ workflowId: order.value!.id, itemId: item.id, recordType: item.recordType ?? '', recordId })
      return '台账已关联'
    })
  const replaceLink = (l: RecordLink, recordId: number, reason: string) =>
    itemAct(async () => {
      await tasksApi.replaceLink(l.id, recordId, reason)
      return '已补充有效证据'
    })
  const unlink = (l: RecordLink) =>
    itemAct(async () => {
      await tasksApi.unlink(l.id)
      return '已移除关联'
    })

  const activeLink = (item: CheckItem) => links.value.find((l) => l.itemId === item.id && l.linkStatus === 'ACTIVE') ?? null

  return {
    order, items, links, issues, loading, busy, error, lock, can, load, close,
    start, suspend, resume, complete, preflight, submit, recall, correct, enterMaintenance, exitMaintenance, supplementary,
    saveResult, skip, saveRemarks, upload, removeAttachment, link, replaceLink, unlink, activeLink,
  }
}
