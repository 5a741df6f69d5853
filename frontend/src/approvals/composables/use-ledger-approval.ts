import { reactive } from 'vue'
import { ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message-box/style/css'
import { useRoute } from 'vue-router'
import { useUserStore } from '@/session/userStore'
import { toast } from '@/shell/notify'
import { currentIdentityToken } from '@/session/currentIdentity'
import { ledgerApproval, type LedgerApprovalCall } from '../api'
import {
  approvalTitle, cancelReceiptOk, type SubmitReceipt, CANCEL_PENDING_QUESTION, CHANGED_IDENTITY, checkContext, decisionMessage, decisionReceipt, recallCancelsPending, recordSnapshot,
  refProblem, RELOAD_FAILED, SUBMIT_RECEIPT_INCOMPLETE, stageOf, submissionToCancel, submitMessage, submitReceipt, UNCONFIRMED, type LedgerRef,
} from '../ledgerApproval'
import { canSubmitLedger } from '../ledgerStatus'

export type LedgerButton = 'submit' | 'approve' | 'reject' | 'recall' | 'void' | 'void-request' | 'correct'

export const BUTTON_LABELS: Record<LedgerButton, string> = {
  submit: '提交审核', approve: '通过', reject: '驳回', recall: '撤回', void: '作废', 'void-request': '申请作废', correct: '提交更正',
}

const REVIEWER_ROLES = ['ROLE_OPERATOR_ADMIN', 'ROLE_ENTERPRISE_ADMIN', 'ROLE_STATION_MANAGER', 'ROLE_LAB_MANAGER', 'ROLE_QC_INSPECTOR']

/** The buttons a record offers: by its ledger status and whether the user reviews ledgers. */
export function ledgerButtons(record: Pick<LedgerRef, 'ledgerStatus' | 'approvalId'>, reviewer: boolean): LedgerButton[] {
  const s = record.ledgerStatus
  const out: LedgerButton[] = []
  if (canSubmitLedger(s)) out.push('submit')
  if (s === 'PENDING' || s === 'IN_REVIEW' || s === 'IN_APPROVAL') {
    if (reviewer && !recallCancelsPending(record)) out.push('approve', 'reject')
    out.push('recall')
  }
  if (s === 'APPROVED') {
    if (reviewer) out.push('void')
    out.push('void-request')
  }
  if (s === 'APPROVED' || s === 'REJECTED') out.push('correct')
  return out
}

export class Ignored extends Error {}

/** The end of one operation: done with its message, refused or failed, dropped, or given up by the user. */
export type Attempt =
  | { state: 'done'; message: string; receipt: SubmitReceipt | null }
  | { state: 'failed'; failure: unknown; message: string }
  | { state: 'ignored'; message: string }
  | { state: 'cancelled' }

/** What a correction carries beside its reason: the corrected content, where the ledger sends it. */
export interface RunExtra {
  correctionData?: unknown
  /** the one ledger status the filing's receipt must show, where the ledger names one */
  receiptStatus?: string
}

/**
 * The one ledger approval procedure of every ledger list: one operation per record at a time,
 * every answer checked before it is believed, and dropped when the page, the record or the
 * login changed meanwhile.
 */
export function useLedgerApproval(options: {
  category: string
  /** the record as the list shows it now (by id), to see whether it changed meanwhile */
  current: (id: unknown) => LedgerRef | undefined
  reload: () => Promise<void>
}) {
  const route = useRoute()
  const user = useUserStore()
  const busy = reactive(new Set<string>())
  const roles = () => [...(user.info.roles ?? []), String(user.info.role ?? '')]
  const isReviewer = () => roles().some((r) => REVIEWER_ROLES.includes(r))

  const keyOf = (r: LedgerRef) => `${options.category}:${r.recordNumber}`
  const identity = () => JSON.stringify([currentIdentityToken(), user.getToken(), route?.fullPath ?? ''])

  const base = (r: LedgerRef) => ({
    businessType: 'LEDGER', ledgerCategory: options.category, businessId: r.recordNumber, stationCode: r.stationCode,
  })

  async function prompt(title: string, label: string, initial: string, required: boolean): Promise<string | null> {
    try {
      const { value } = await ElMessageBox.prompt(label, title, {
        inputValue: initial, inputType: 'textarea', confirmButtonText: '确定', cancelButtonText: '取消',
        inputValidator: (v: string) => (!required || (v ?? '').trim() !== '' ? true : '原因不能为空'),
      })
      return (value ?? '').trim()
    } catch {
      return null
    }
  }

  /**
   * One operation without telling the user: the batch actions gather many of these. A second
   * call for a record that is busy is dropped (null).
   */
  async function attempt(button: LedgerButton, record: LedgerRef, extra: RunExtra = {}): Promise<Attempt | null> {
    const key = keyOf(record)
    if (busy.has(key)) return null
    const problem = refProblem(record)
    if (problem) return { state: 'failed', failure: new Error(problem), message: problem }
    busy.add(key)
    const who = identity()
    const snap = recordSnapshot(record, options.category)
    // an answer counts only while the page, the record and the login are those it was asked for
    const still = () => {
      const now = options.current(record.id)
      if (identity() !== who || !now || recordSnapshot(now, options.category) !== snap) throw new Ignored(CHANGED_IDENTITY)
    }
    try {
      const done = await perform(button, record, still, extra)
      return done === null ? { state: 'cancelled' } : { state: 'done', ...done }
    } catch (failure) {
      if (failure instanceof Ignored) return { state: 'ignored', message: failure.message }
      return { state: 'failed', failure, message: messageOf(failure) }
    } finally {
      busy.delete(key)
    }
  }

  /** One operation with its message and the list reloaded; true once it is confirmed. */
  async function run(button: LedgerButton, record: LedgerRef, extra: RunExtra = {}): Promise<boolean> {
    const result = await attempt(button, record, extra)
    if (!result || result.state === 'cancelled') return false
    if (result.state === 'ignored') {
      toast.warning(result.message)
      return false
    }
    if (result.state === 'failed') {
      toast.error(result.message)
      return false
    }
    toast.success(result.message)
    try {
      await options.reload()
    } catch {
      toast.warning(RELOAD_FAILED)
    }
    return true
  }

  async function call(name: LedgerApprovalCall, body: Record<string, unknown>, still: () => void): Promise<unknown> {
    const answer = await ledgerApproval(name, body)
    still()
    return answer
  }

  async function perform(button: LedgerButton, r: LedgerRef, still: () => void, extra: RunExtra): Promise<{ message: string; receipt: SubmitReceipt | null } | null> {
    const message = await performMessage(button, r, still, extra)
    return message === null ? null : { message: message.text, receipt: message.receipt }
  }

  async function performMessage(button: LedgerButton, r: LedgerRef, still: () => void, extra: RunExtra): Promise<{ text: string; receipt: SubmitReceipt | null } | null> {
    const plain = (text: string | null) => (text === null ? null : { text, receipt: null })
    const user = useUserStore().info
    switch (button) {
      case 'submit': {
        if (typeof r.version !== 'number' || !Number.isSafeInteger(r.version) || r.version < 0) throw new Error('缺少原台账版本，请刷新核对后提交')
        const receipt = submitReceipt(await call('submit', {
          ...base(r), expectedVersion: r.version, title: approvalTitle(options.category, r),
          submitter: user.userName ?? '', submitterName: user.realName ?? '',
        }, still))
        if (!receipt) throw new Error(SUBMIT_RECEIPT_INCOMPLETE)
        return { text: submitMessage(receipt), receipt }
      }
      case 'approve':
      case 'reject': {
        const stage = stageOf(r)
        const ctx = checkContext(await call('context', base(r), still), r, options.category)
        if (typeof ctx === 'string') throw new Error(ctx)
        const label = button === 'approve' ? stage.approve : stage.reject
        const comment = await prompt(label, stage.comment, button === 'approve' ? stage.defaultComment : '', button === 'reject')
        if (comment === null) return null
        still()
        const receipt = decisionReceipt(await call(button, { ...base(r), approvalId: ctx.approvalId, submissionKey: ctx.submissionKey, expectedVersion: ctx.version, comment }, still), button)
        if (!receipt) throw new Error('审批动作回执不完整，请刷新核对实际状态')
        return plain(decisionMessage(receipt, label))
      }
      case 'recall': {
        if (recallCancelsPending(r)) return plain(await cancelPending(r, still))
        const comment = await prompt('撤回', '撤回原因', '', true)
        if (comment === null) return null
        still()
        const receipt = decisionReceipt(await call('recall', { ...base(r), approvalId: r.approvalId ?? '', submissionKey: r.submissionKey ?? '', expectedVersion: r.version, comment }, still), 'recall')
        if (!receipt) throw new Error('审批动作回执不完整，请刷新核对实际状态')
        return plain(decisionMessage(receipt, '撤回'))
      }
      case 'void': {
        const ok = await confirm('确认作废该台账记录？作废后不可恢复。', '作废')
        if (!ok) return null
        still()
        const a = (await call('void', { ...base(r), expectedVersion: r.version }, still)) as Record<string, unknown> | null
        if (a?.ledgerStatus !== 'VOID') throw new Error('作废回执不完整，请刷新核对')
        return plain('台账已作废')
      }
      case 'void-request':
      case 'correct': {
        const title = button === 'correct' ? '申请更正' : '申请作废'
        const comment = await prompt(title, button === 'correct' ? '请填写更正原因' : '请填写作废原因', '', true)
        if (comment === null) return null
        still()
        const corrected = button === 'correct' && extra.correctionData !== undefined ? { correctionData: extra.correctionData } : {}
        const receipt = submitReceipt(await call(button, { ...base(r), expectedVersion: r.version, comment, submitter: user.userName ?? '', submitterName: user.realName ?? '', ...corrected }, still))
        if (!receipt || (extra.receiptStatus !== undefined && receipt.ledgerStatus !== extra.receiptStatus)) throw new Error(SUBMIT_RECEIPT_INCOMPLETE)
        if (button === 'correct') return { text: receipt.submissionPending ? '更正申请已保存，正在同步审批' : '更正申请已提交', receipt }
        return { text: receipt.submissionPending ? '作废申请已保存，正在同步审批' : '作废申请已提交', receipt }
      }
    }
  }

  async function cancelPending(r: LedgerRef, still: () => void): Promise<string | null> {
    const ok = await confirm(CANCEL_PENDING_QUESTION, '撤销未确认申请', '确定撤销')
    if (!ok) return null
    still()
    let submissionKey = r.submissionKey ?? ''
    if (!submissionKey) {
      const target = submissionToCancel(await call('submission', { ...base(r), expectedVersion: r.version }, still), r, options.category)
      if (typeof target === 'string') throw new Error(target)
      submissionKey = target.submissionKey
    }
    const answer = await call('cancel-pending', { ...base(r), submissionKey, expectedVersion: r.version }, still)
    if (!cancelReceiptOk(answer, submissionKey)) throw new Error('撤销回执不完整，请刷新核对')
    return '未确认申请已撤销，台账状态已恢复'
  }

  return {
    busy: (r: LedgerRef) => busy.has(keyOf(r)),
    buttons: (r: LedgerRef) => ledgerButtons(r, isReviewer()),
    run,
    attempt,
  }
}

async function confirm(message: string, title: string, button = '确定'): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, title, { type: 'warning', confirmButtonText: button, cancelButtonText: '取消' })
    return true
  } catch {
    return false
  }
}

function messageOf(failure: unknown): string {
  const m = (failure as { message?: unknown } | null)?.message
  return typeof m === 'string' && m.trim() ? m : UNCONFIRMED
}
