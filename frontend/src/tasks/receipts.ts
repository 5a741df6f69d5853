// What the dialog accepts from the server after a write; anything else is reported, never assumed.
type Rec = Record<string, unknown>
const isRec = (v: unknown): v is Rec => typeof v === 'object' && v !== null && !Array.isArray(v)
const present = (v: unknown) => v !== null && v !== undefined && v !== ''

export const UNCONFIRMED = '操作回执未确认，请重新加载原工单核对，勿重复提交'
export const CHECKOUT_UNCONFIRMED = '出站回执未确认，请核对打卡记录'
export const SUBMIT_UNCONFIRMED = '审批提交回执未确认，请刷新核对后再操作'
export const PREFLIGHT_MALFORMED = '完成预检响应格式异常，请重新加载核对'
export const INVALID_POSITION = '定位坐标无效'

/** A refusal of an answer; its message is for the user. */
export class ReceiptError extends Error {}

const ok = (answer: unknown): answer is Rec => isRec(answer) && (answer.code === 200 || answer.code === '200')
const safeVersion = (v: unknown) => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0

export type StateTarget = 'RUNNING' | 'SUSPENDED' | 'WAIT_START'

/** Start, suspend and resume: this order, a version, not finished, in the expected status. */
export function stateReceipt(answer: unknown, orderId: number, expected: StateTarget): Rec {
  const data = ok(answer) ? answer.data : undefined
  if (!isRec(data) || String(data.id) !== String(orderId) || !safeVersion(data.version) || present(data.finishedAt) || data.flowStatus !== expected) {
    throw new ReceiptError(UNCONFIRMED)
  }
  return data
}

/** Completion: `data.workflow` finished (or finished late) with its finishing time. */
export function completionReceipt(answer: unknown, orderId: number): Rec {
  const data = ok(answer) ? answer.data : undefined
  const wf = isRec(data) ? data.workflow : undefined
  if (!isRec(wf) || String(wf.id) !== String(orderId) || (wf.flowStatus !== 'FINISHED' && wf.flowStatus !== 'TIMEOUT') || !present(wf.finishedAt)) {
    throw new ReceiptError(UNCONFIRMED)
  }
  return wf
}

/** The completion preflight: a list of open issues. */
export function preflightIssues(data: unknown): Rec[] {
  if (!Array.isArray(data)) throw new ReceiptError(PREFLIGHT_MALFORMED)
  return data.map((x) => (isRec(x) ? x : { reason: String(x) }))
}

/** A position the check-out may send. */
export function checkPosition(latitude: unknown, longitude: unknown): { latitude: number; longitude: number } {
  if (typeof latitude !== 'number' || typeof longitude !== 'number' || !Number.isFinite(latitude) || !Number.isFinite(longitude)) throw new ReceiptError(INVALID_POSITION)
  if (Math.abs(latitude) > 90 || Math.abs(longitude) > 180) throw new ReceiptError(INVALID_POSITION)
  return { latitude, longitude }
}

/**
 * The check-out answer: checked out, nothing left to confirm, the same station and a
 * check-in id. An answer that asks for confirmation carries its own message.
 */
export function checkOutReceipt(data: unknown, stationCode: string, serverMessage = ''): Rec {
  if (isRec(data) && data.requiresConfirmation === true) throw new ReceiptError(serverMessage.trim() || CHECKOUT_UNCONFIRMED)
  if (
    !isRec(data) || data.checkedOut !== true || data.requiresConfirmation !== false || data.stationCode !== stationCode ||
    typeof data.checkInId !== 'number' || !Number.isSafeInteger(data.checkInId) || data.checkInId <= 0
  ) {
    throw new ReceiptError(CHECKOUT_UNCONFIRMED)
  }
  return data
}

export interface SubmitOutcome {
  approvalId: string
  pending: boolean
  notice: string
}

/** Approval submit: in approval, locked, and pending exactly when no approval id came back. */
export function submitReceipt(answer: unknown): SubmitOutcome {
  const data = ok(answer) ? answer.data : undefined
  if (
    !isRec(data) || data.approvalState !== 'IN_APPROVAL' || typeof data.approvalId !== 'string' || typeof data.submissionPending !== 'boolean' ||
    data.contentLocked !== true || data.submissionPending !== (data.approvalId === '')
  ) {
    throw new ReceiptError(SUBMIT_UNCONFIRMED)
  }
  return {
    approvalId: data.approvalId,
    pending: data.submissionPending,
    notice: data.submissionPending ? '提交已保存，正在同步审批；内容已锁定，请勿重复提交' : '审批已提交，等待处理',
  }
}
