// The notification center's actions: read, delete, read all, batch delete, and opening a
// notification (its target page or the detail drawer). Answers for another identity are dropped.
import { reactive, ref, type Ref } from 'vue'
import { useRouter } from 'vue-router'
import { ElMessage, ElMessageBox } from 'element-plus'
import { realmSessionStorage } from '@/shell/realmStorage'
import { currentIdentityToken } from '@/session/currentIdentity'
import type { NotificationItem } from '../api'
import { notificationApi } from '../api'
import { announceActionDone, releaseBatch, takeBatch } from '../bus'
import { checkedCount, isValidId, isWriteDone } from '../answers'
import { errorMessage, openTarget, sourceEntries } from '../opening'
import { useNotificationStore } from '../store'

export function useNotificationActions(instance: string, list: { selection: Ref<NotificationItem[]>; refresh: () => Promise<void> }) {
  const router = useRouter()
  const store = useNotificationStore()
  const { selection, refresh } = list
  const running = reactive(new Set<number>())
  const markAllRunning = ref(false)
  const batchRunning = ref(false)
  const drawerOpen = ref(false)
  const drawerId = ref<number | null>(null)
  const drawerTitle = ref('')
  /** After any finished action: reload here, refresh the header count, tell the other views. */
  function afterAction(): void {
    void refresh()
    void store.fetchUnreadCount().catch(() => undefined)
    announceActionDone(currentIdentityToken(), instance)
  }

  const busyWith = (id: number) => markAllRunning.value || running.has(id)

  async function markRead(row: NotificationItem, quiet = false): Promise<void> {
    if (!isValidId(row.id)) {
      ElMessage.warning('通知编号无效，请刷新后重试')
      return
    }
    if (busyWith(row.id)) return
    const asked = currentIdentityToken()
    running.add(row.id)
    try {
      const answer = await notificationApi.markRead(row.id, true)
      if (asked !== currentIdentityToken()) return
      if (!isWriteDone(answer)) throw answer
      if (!quiet) ElMessage.success('已标记为已读')
      afterAction()
    } catch (error) {
      if (asked === currentIdentityToken()) ElMessage.error(errorMessage(error, '标记已读失败，请重试'))
    } finally {
      running.delete(row.id)
    }
  }

  async function confirmed(message: string, title: string): Promise<boolean> {
    try {
      await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
      return true
    } catch {
      return false
    }
  }

  async function remove(row: NotificationItem): Promise<void> {
    if (!isValidId(row.id)) {
      ElMessage.warning('通知编号无效，请刷新后重试')
      return
    }
    if (busyWith(row.id)) return
    running.add(row.id)
    try {
      if (!(await confirmed('确定要删除通知"' + (row.title ?? '') + '"吗？', '确认删除'))) return
      const asked = currentIdentityToken()
      try {
        const answer = await notificationApi.remove(row.id, true)
        if (asked !== currentIdentityToken()) return
        if (!isWriteDone(answer)) throw answer
        ElMessage.success('删除成功')
        afterAction()
      } catch (error) {
        if (asked === currentIdentityToken()) ElMessage.error(errorMessage(error, '删除通知失败，请重试'))
      }
    } finally {
      running.delete(row.id)
    }
  }

  async function markAll(): Promise<void> {
    if (markAllRunning.value || running.size > 0) return
    markAllRunning.value = true
    try {
      if (!(await confirmed('确定要将所有通知标记为已读吗？', '确认操作'))) return
      const asked = currentIdentityToken()
      try {
        const answer = await notificationApi.markAllRead(true)
        if (asked !== currentIdentityToken()) return
        if (!isWriteDone(answer)) throw answer
        const count = checkedCount(answer?.data)
        if (count === undefined) {
          ElMessage.warning('标记结果数量无效，请刷新列表核对')
          return
        }
        ElMessage.success('已将 ' + count + ' 条通知标记为已读')
        afterAction()
      } catch (error) {
        if (asked === currentIdentityToken()) ElMessage.error(errorMessage(error, '标记已读失败，请重试'))
      }
    } finally {
      markAllRunning.value = false
    }
  }

  async function batchDelete(): Promise<void> {
    const chosen = [...selection.value]
    const ids = chosen.map((n) => n.id)
    if (ids.length === 0) return
    if (!ids.every(isValidId)) {
      ElMessage.warning('通知编号无效，请刷新后重试')
      return
    }
    const identity = currentIdentityToken()
    if (!takeBatch(identity)) return
    batchRunning.value = true
    try {
      if (!(await confirmed('确定要删除选中的 ' + ids.length + ' 条通知吗？', '批量删除'))) return
      try {
        const answer = await notificationApi.batchRemove(ids, true)
        if (identity !== currentIdentityToken()) return
        if (!isWriteDone(answer)) throw answer
        const count = checkedCount(answer?.data, ids.length)
        if (count === undefined) {
          ElMessage.warning('删除结果数量无效，请刷新列表核对')
          return
        }
        ElMessage.success('成功删除 ' + count + ' 条通知')
        const unchanged = selection.value.length === chosen.length && selection.value.every((n, i) => n.id === chosen[i].id)
        if (unchanged) selection.value = []
        afterAction()
      } catch (error) {
        if (identity === currentIdentityToken()) ElMessage.error(errorMessage(error, '批量删除失败，请重试'))
      }
    } finally {
      batchRunning.value = false
      releaseBatch(identity)
    }
  }

  function openDetail(row: NotificationItem): void {
    drawerId.value = isValidId(row.id) ? row.id : null
    drawerTitle.value = row.title || ''
    drawerOpen.value = true
  }

  async function openNotification(row: NotificationItem): Promise<void> {
    if (!row.isRead && isValidId(row.id)) void markRead(row, true)
    const target = openTarget(row)
    if (target.kind === 'deleted') {
      ElMessage({ type: 'warning', message: '相关资源已被删除，无法跳转', duration: 3000 })
      openDetail(row)
      return
    }
    if (target.kind === 'detail') {
      openDetail(row)
      return
    }
    for (const [key, value] of sourceEntries(row)) realmSessionStorage.setItem(key, value)
    await router.push({ path: target.path, query: target.query }).catch(() => undefined)
  }

  function onMore(command: string, row: NotificationItem): void {
    if (command === 'detail') openDetail(row)
    else void openNotification(row)
  }

  return { afterAction, running, markAllRunning, batchRunning, drawerOpen, drawerId, drawerTitle, markRead, remove, markAll, batchDelete, openNotification, onMore }
}
