// The rules of one comparison submission: steps, refusals, receipts and the messages shown.
import type { RefusalTable } from '@/shared/ledgerWrite'

export const SUBMIT_STEPS = ['检查输入', '核对服务器', '提交', '确认结果'] as const

/**
 * Answers that certainly saved nothing drop the stored request: 400, 409 and 800 without a
 * server-side status of 500 or above. Anything else leaves the outcome unknown.
 */
export const COMPARISON_REFUSALS: RefusalTable = { codes: [400, 409, 800] }

export type SubmitAction = 'COMPLETE' | 'COMPLETE_STATION' | 'SCREENING' | 'CORRECTION'

export const SUBMIT_MESSAGES = Object.freeze({
  notPresent: '请在对应站点打卡进站后保存，补录也需在站',
  uploading: '附件仍在上传，请完成后再保存',
  commonFields: '请补齐公共信息后提交',
  preflight: '正在核对服务器版本、来源和提交条件',
  formChanged: '填写内容已变化，请重新提交',
  differencesTitle: '需要核对的内容',
  preflightRefused: '服务器校验未通过，请核对后重新提交',
  posting: '正在提交；全部测量和比对结果由服务器一起确认',
  postingReplay: '此任务已有相同内容，正在读取现有记录',
  kept: '；本机输入已保留',
  blocked: '请先核对原提交结果',
  receiptUnconfirmed: '原提交结果仍未确认，请保留原请求后重试',
  movedOn: '原提交已完成，但服务端记录之后又有修改，请重新打开核对',
  badKey: '缺少可靠的比对请求编号，请重新打开表单',
  badVersion: '缺少比对记录版本，请重新打开记录',
  pageChanged: '页面、记录或登录身份已变化，请重新打开',
})

export interface SubmitAnswer {
  id?: unknown
  version?: unknown
  ledgerStatus?: unknown
  replayed?: unknown
}

/** The message of a successful submission. */
export function successMessage(answer: SubmitAnswer, action: SubmitAction, options: { recheckedPretest?: boolean; othersLeft?: boolean } = {}): string {
  if (answer.replayed === true) return '此任务已有相同内容，已使用现有记录'
  if (action === 'CORRECTION') return '更正申请已提交'
  if (action === 'SCREENING') {
    if (options.recheckedPretest) return '原预比对判据已复核'
    return options.othersLeft ? '预比对已提交；其余未提交输入继续保存在本机。' : '预比对已提交'
  }
  if (action === 'COMPLETE_STATION') return answer.ledgerStatus === 'COMPLETED' ? '现场填写已完成，可提交现场审核' : '现场测量已提交'
  return '比对记录已完成'
}

/** The stored request's receipt confirms it only when committed under the same key. */
export function receiptConfirms(receipt: unknown, requestId: string): boolean {
  const r = receipt as { requestState?: unknown; requestKey?: unknown } | null
  return !!r && r.requestState === 'COMMITTED' && r.requestKey === requestId
}

export interface PreflightAnswer {
  canSubmit?: unknown
  state?: unknown
  differences?: unknown
  target?: unknown
}

export interface Difference {
  path: string
  message: string
  expected: unknown
  actual: unknown
}

/** Differences as the preflight lists them; absent or malformed entries are shown by their message. */
export function differencesOf(answer: PreflightAnswer | null | undefined): Difference[] {
  const list = Array.isArray(answer?.differences) ? answer!.differences : []
  return list.map((d) => {
    const x = (d ?? {}) as Record<string, unknown>
    return { path: String(x.path ?? ''), message: String(x.message ?? ''), expected: x.expected ?? null, actual: x.actual ?? null }
  })
}

/** Whether the preflight lets the submission go on (an already committed one is read back). */
export function preflightPasses(answer: PreflightAnswer | null | undefined): boolean {
  return answer?.canSubmit === true || answer?.state === 'ALREADY_SUBMITTED'
}

export interface SyncedValue {
  label: string
  synced: unknown
  current: unknown
}

/** The warning shown when values typed after a sync differ from what the sync filled in. */
export function syncDifferenceText(values: readonly SyncedValue[]): string {
  const changed = values.filter((v) => String(v.synced ?? '') !== String(v.current ?? ''))
  if (!changed.length) return ''
  return ['当前填写值与同步数据不一致：', ...changed.map((v) => `${v.label}：同步 ${v.synced ?? '—'}，当前 ${v.current ?? '—'}`), '确认后按当前填写值登记台账；也可返回检查并再次同步。'].join('\n')
}

/** A re-posted request's record: its version or status must not have moved on since. */
export function movedOnSince(answer: SubmitAnswer, reread: SubmitAnswer): boolean {
  return reread.version !== answer.version || reread.ledgerStatus !== answer.ledgerStatus
}
