// The batch list: server paging, or with a quick filter the whole filtered list paged here.
import { computed, reactive, ref } from 'vue'
import { formatBeijingDate } from '@/shared/beijingTime'
import { preparations, type Loose } from '../api'
import { inQuickFilter, type QuickFilter } from '../preparation'

export function usePreparationList() {
  const filters = reactive({ keyword: '', consumableType: '', range: null as [string, string] | null })
  const quick = ref<QuickFilter>('')
  const page = ref(1)
  const size = ref(20)
  const rows = ref<Loose[]>([])
  const total = ref(0)
  const loading = ref(false)
  const all = ref<Loose[] | null>(null)
  let generation = 0

  const params = () => {
    const p: Loose = {}
    if (filters.keyword) p.keyword = filters.keyword
    if (filters.consumableType) p.consumableType = filters.consumableType
    if (filters.range) [p.startDate, p.endDate] = filters.range
    return p
  }

  const shown = computed(() => (all.value ? all.value.slice((page.value - 1) * size.value, page.value * size.value) : rows.value))
  const shownTotal = computed(() => (all.value ? all.value.length : total.value))

  async function load() {
    const mine = ++generation
    loading.value = true
    try {
      if (quick.value) {
        const today = formatBeijingDate(Date.now())
        const in30 = formatBeijingDate(Date.now() + 30 * 86_400_000)
        const out: Loose[] = []
        for (let p = 0; p < 50; p++) {
          const chunk = await preparations({ ...params(), page: p, size: 200 })
          out.push(...chunk.content)
          if (chunk.content.length < 200) break
        }
        if (mine !== generation) return
        all.value = out.filter((r) => inQuickFilter(r, quick.value, today, in30))
      } else {
        const answer = await preparations({ ...params(), page: page.value - 1, size: size.value })
        if (mine !== generation) return
        all.value = null
        rows.value = answer.content
        total.value = answer.totalElements
      }
    } catch {
      // the HTTP client has shown the failure
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function search() {
    page.value = 1
    void load()
  }

  return { filters, quick, page, size, rows: shown, total: shownTotal, loading, load, search }
}
