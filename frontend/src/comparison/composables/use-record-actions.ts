import { reactive } from 'vue'
import { ElMessageBox } from 'element-plus'
import { toast } from '@/shell/notify'
import { comparisonApi, type ComparisonRecord } from '../api'
import { batchOutcome, batchPlan, batchReport } from '../batchActions'
import { referenceResetRefusal, RESET_QUESTION } from '../recordActions'
import { SUBMIT_MESSAGES } from '../submission'

type Action = 'complete-station' | 'confirm-lab-data' | 'confirm-screening' | 'reference-device-reset'
const DONE: Record<Action, string> = {
  'complete-station': '现场填写已完成，可提交现场审核',
  'confirm-lab-data': '实验室数据已确认',
  'confirm-screening': '预比对判定已确认',
  'reference-device-reset': '比对装置已更换，旧参比输入已重置',
}

/**
 * The record actions of the comparison list. A versioned action keeps its Idempotency-Key for the
 * record's version, so a retry after a lost answer is the same request.
 */
export function useRecordActions(reload: () => Promise<void>) {
  const busy = reactive(new Set<number>())
  const keys = new Map<string, string>()
  const keyFor = (r: ComparisonRecord, action: string) => {
    const k = `${r.id}:${r.version}:${action}`
    if (!keys.has(k)) keys.set(k, globalThis.crypto.randomUUID())
    return keys.get(k)!
  }

  async function guarded(r: ComparisonRecord, run: () => Promise<string>): Promise<void> {
    if (busy.has(r.id)) return
    busy.add(r.id)
    try {
      toast.success(await run())
    } catch (failure) {
      toast.error((failure as Error)?.message || '操作失败')
    } finally {
      busy.delete(r.id)
      await reload()
    }
  }

  const act = (r: ComparisonRecord, action: Action) =>
    guarded(r, async () => {
      if (typeof r.version !== 'number' || r.version < 0) throw new Error(SUBMIT_MESSAGES.badVersion)
      await comparisonApi.action(r.id, action, r.version, keyFor(r, action))
      return DONE[action]
    })

  return {
    busy: (r: ComparisonRecord) => busy.has(r.id),
    act,
    /** the old reference inputs are dropped by the server; only after the user agrees */
    async resetReference(r: ComparisonRecord): Promise<void> {
      const refusal = referenceResetRefusal(r)
      if (refusal) return void toast.warning(refusal)
      try {
        await ElMessageBox.confirm(RESET_QUESTION, '更换比对装置', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
      } catch {
        return
      }
      await act(r, 'reference-device-reset')
    },
    recalculate: (r: ComparisonRecord) => guarded(r, async () => (await comparisonApi.recalculate(r.id), '已重新计算')),
    autoMatchLab: (r: ComparisonRecord) => guarded(r, async () => (await comparisonApi.autoMatchLab(r.id), '已完成实验室数据匹配')),
    async batchRecalculate(rows: readonly ComparisonRecord[]): Promise<void> {
      const plan = batchPlan(rows, 'recalculate')
      if (!plan.eligible.length) return void toast.info(plan.question)
      try {
        await ElMessageBox.confirm(plan.question, '重新计算', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
      } catch {
        return
      }
      const ids = plan.eligible.map((r) => r.id)
      const answers = await comparisonApi.batchRecalculate(ids).catch(() => null)
      const outcome = batchOutcome(ids, answers, plan.skipped)
      const text = [batchReport(outcome), ...outcome.unconfirmed.map((u) => `${rows.find((r) => r.id === u.id)?.recordNumber ?? u.id}：${u.reason}`)].join('\n')
      if (outcome.unconfirmed.length || outcome.pending) toast.warning(text)
      else toast.success(text)
      await reload()
    },
  }
}
