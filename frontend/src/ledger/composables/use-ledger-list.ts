import { reactive, ref, watch } from 'vue'
import { createRequestGuard } from '@/http/paging'
import { listLedger, type LedgerKind } from '../api'

/** One ledger list: filters, paging and a load whose late answers are dropped. */
export function useLedgerList<T>(kind: LedgerKind, view: (params: Record<string, unknown>) => string = () => '') {
  const rows = ref<T[]>([]) as { value: T[] }
  const total = ref(0)
  const page = ref(1)
  const size = ref(20)
  const loading = ref(false)
  const error = ref('')
  const filters = reactive<Record<string, string>>({ stationCode: '', ledgerStatus: '' })
  const guard = createRequestGuard()

  async function load(): Promise<void> {
    const ticket = guard.next()
    loading.value = true
    error.value = ''
    try {
      const params: Record<string, unknown> = { page: page.value - 1, size: size.value }
      for (const [k, v] of Object.entries(filters)) if (v) params[k] = v
      const answer = await listLedger<T>(kind, params, view(params))
      if (!guard.isCurrent(ticket)) return
      rows.value = answer.content
      total.value = answer.totalElements
    } catch (failure) {
      if (!guard.isCurrent(ticket)) return
      error.value = (failure as { message?: string })?.message || '加载失败，请重试'
      throw failure
    } finally {
      if (guard.isCurrent(ticket)) loading.value = false
    }
  }
  const quietLoad = () => load().catch(() => undefined)

  function search(): void {
    if (page.value !== 1) page.value = 1
    else void quietLoad()
  }
  watch([page, size], () => void quietLoad())

  return { rows, total, page, size, loading, error, filters, load, quietLoad, search }
}
