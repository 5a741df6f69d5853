import { reactive, ref } from 'vue'
import { ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message-box/style/css'
import { useUserStore } from '@/session/userStore'
import { currentIdentityToken } from '@/session/currentIdentity'
import { toast } from '@/shell/notify'
import { approvalActionContext, approvalAction, approvalList, approvalStatistics, type Approval } from '../api'
import { actionBody, filterParams, type CentreFilters } from '../centre'

type ListName = 'pending' | 'submitted' | 'recent'
const SOURCE: Record<ListName, 'pending' | 'submissions'> = { pending: 'pending', submitted: 'submissions', recent: 'submissions' }

/** The centre's three lists (20 a page), its figures and its actions. */
export function useApprovalCentre() {
  const user = useUserStore()
  const filters = reactive<CentreFilters>({ businessType: '', status: '', range: null })
  const stats = ref<Record<string, unknown>>({})
  const lists = reactive(
    Object.fromEntries((['pending', 'submitted', 'recent'] as ListName[]).map((n) => [n, { rows: [] as Approval[], total: 0, page: 1, loading: false, error: '', no: 0 }])),
  ) as Record<ListName, { rows: Approval[]; total: number; page: number; loading: boolean; error: string; no: number }>
  const acting = reactive(new Set<string>())

  async function load(name: ListName): Promise<void> {
    const l = lists[name]
    const no = ++l.no
    const who = currentIdentityToken()
    l.loading = true
    l.error = ''
    try {
      const page = await approvalList(SOURCE[name], l.page, 20, filterParams(filters))
      if (no !== l.no || who !== currentIdentityToken()) return
      l.rows = page.content
      l.total = page.totalElements
    } catch (failure) {
      if (no !== l.no) return
      l.error = (failure as { message?: string })?.message || '加载失败，请重试'
    } finally {
      if (no === l.no) l.loading = false
    }
  }

  async function loadStats(): Promise<void> {
    stats.value = await approvalStatistics().catch(() => ({}))
  }

  /** "查询": every list back to page 1. */
  function query(): void {
    for (const name of Object.keys(lists) as ListName[]) {
      lists[name].page = 1
      void load(name)
    }
    void loadStats()
  }

  function resetFilters(): void {
    Object.assign(filters, { businessType: '', status: '', range: null })
    query()
  }

  async function act(approval: Approval, action: 'approve' | 'reject' | 'withdraw' | 'cancel'): Promise<void> {
    if (acting.has(approval.approvalId)) return
    const titles = { approve: '通过', reject: '驳回', withdraw: '撤回', cancel: '取消' }
    let comment = ''
    try {
      const { value } = await ElMessageBox.prompt(action === 'reject' ? '驳回原因' : '审批意见', titles[action], {
        inputType: 'textarea', inputValue: action === 'approve' ? '同意' : '', confirmButtonText: '确定', cancelButtonText: '取消',
        inputValidator: (v: string) => {
          const t = (v ?? '').trim()
          if (action === 'reject' && !t) return '请填写驳回原因'
          return [...t].length <= 500 ? true : '不能超过500个字符'
        },
      })
      comment = (value ?? '').trim()
    } catch {
      return
    }
    acting.add(approval.approvalId)
    const who = currentIdentityToken()
    try {
      const context = approval.businessType === 'LEDGER' ? await approvalActionContext(approval.approvalId) : null
      const body = actionBody(approval, context, user.info, comment)
      if (typeof body === 'string') throw new Error(body)
      const answer = await approvalAction(approval.approvalId, action, body)
      if (who !== currentIdentityToken()) return
      if (answer?.approvalId !== approval.approvalId) throw new Error('操作未确认，请刷新核对原记录后重试')
      toast.success('操作成功')
      query()
    } catch (failure) {
      toast.error((failure as { message?: string })?.message || '操作未确认，请刷新核对原记录后重试')
    } finally {
      acting.delete(approval.approvalId)
    }
  }

  return { filters, stats, lists, acting, load, loadStats, query, resetFilters, act }
}
