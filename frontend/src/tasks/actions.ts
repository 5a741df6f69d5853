// Which actions a work order offers: the server's list when it sent one for this order,
// else the order's own state machine.
import { itemStatusOf } from './vocabulary'

export type Action = 'start' | 'suspend' | 'resume' | 'complete' | 'submit' | 'recall' | 'fill' | 'maintenance' | 'correct'

const WIRE: Readonly<Record<Action, string>> = {
  start: 'START', suspend: 'SUSPEND', resume: 'RESUME', complete: 'COMPLETE', submit: 'SUBMIT', recall: 'RECALL', fill: 'FILL',
  maintenance: 'MAINTENANCE', correct: 'CORRECT',
}

export interface TaskExecution {
  id?: unknown
  canExecute?: unknown
  allowedActions?: unknown
  blockedReasons?: unknown
}

export interface OrderState {
  id: number
  flowStatus?: unknown
  approvalState?: unknown
  approvalSubmissionPending?: unknown
  startedAt?: unknown
  finishedAt?: unknown
  taskExecution?: TaskExecution | null
}

export interface ItemState {
  status?: unknown
}

export const NO_RIGHTS = '当前没有此工作流的执行资格'
export const REFUSED_ACTION = '当前工单不允许此操作，请重新加载核对'
export const REFUSED_APPROVAL = '当前任务不允许此审批操作，请刷新核对'

const present = (v: unknown) => v !== null && v !== undefined && v !== ''

/** The server's allowed actions when the execution view belongs to this order and lists them. */
export function serverActions(order: OrderState): ReadonlySet<string> | null {
  const exec = order.taskExecution
  if (!exec || String(exec.id) !== String(order.id) || !Array.isArray(exec.allowedActions)) return null
  return new Set(exec.allowedActions.filter((a): a is string => typeof a === 'string'))
}

export const isFinished = (order: OrderState) => present(order.finishedAt) || order.flowStatus === 'FINISHED'
const approvalLocked = (order: OrderState) => order.approvalState === 'IN_APPROVAL' || order.approvalState === 'APPROVED'
const hasRights = (order: OrderState) => order.taskExecution?.canExecute === true
export const allItemsDone = (items: readonly ItemState[]) => items.every((i) => {
  const s = itemStatusOf(i.status)
  return s === 'COMPLETED' || s === 'SKIPPED'
})

/** The local state machine, used when the server sent no list for this order. */
export function localAllows(order: OrderState, action: Action, items: readonly ItemState[]): boolean {
  if (!hasRights(order)) return false
  const status = order.flowStatus
  const approval = order.approvalState
  switch (action) {
    case 'submit':
      return isFinished(order) && (!present(approval) || approval === 'REJECTED' || approval === 'WITHDRAWN' || approval === 'CANCELLED')
    case 'recall':
      return approval === 'IN_APPROVAL'
    case 'correct':
      return approval === 'APPROVED'
    default:
      break
  }
  if (isFinished(order) || approvalLocked(order)) return false
  switch (action) {
    case 'start':
      return status === 'WAIT_START' || status === 'RETURNED' || status === 'TIMEOUT'
    case 'resume':
      return status === 'SUSPENDED'
    case 'suspend':
      return status === 'WAIT_START' || status === 'RUNNING' || status === 'RETURNED'
    case 'complete':
      return present(order.startedAt) && (status === 'RUNNING' || status === 'TIMEOUT') && allItemsDone(items)
    case 'fill':
      return status === 'RUNNING' || status === 'TIMEOUT'
    case 'maintenance':
      return status === 'RUNNING'
  }
  return false
}

export function allows(order: OrderState, action: Action, items: readonly ItemState[]): boolean {
  const listed = serverActions(order)
  // Maintenance and correction are not among the listed actions; they follow the state.
  if (listed && action !== 'maintenance' && action !== 'correct') return listed.has(WIRE[action])
  return localAllows(order, action, items)
}

/** The message of a refused action. */
export function refusal(order: OrderState, action: Action): string {
  if (!serverActions(order) && !hasRights(order)) return NO_RIGHTS
  return action === 'submit' || action === 'recall' ? REFUSED_APPROVAL : REFUSED_ACTION
}

export interface FillLock {
  locked: boolean
  /** why, when there is something to say */
  message: string
}

/** Whether items may be filled, and the lock's explanation. */
export function fillLock(order: OrderState): FillLock {
  if (order.approvalState === 'APPROVED') return { locked: true, message: '审批已通过，原记录已锁定；需要调整时请发起更正。' }
  if (order.approvalState === 'IN_APPROVAL') {
    return order.approvalSubmissionPending === true
      ? { locked: true, message: '本次作业已完成，审批正在交付，提交内容已锁定。可稍后刷新查看审批记录。' }
      : { locked: true, message: '本次作业已完成，正在审核；提交内容已锁定。' }
  }
  const reasons = order.taskExecution?.blockedReasons
  const reason = typeof reasons === 'object' && reasons !== null && typeof (reasons as Record<string, unknown>).FILL === 'string' ? String((reasons as Record<string, unknown>).FILL) : ''
  const listed = serverActions(order)
  const allowed = listed ? listed.has('FILL') : hasRights(order)
  if (!allowed || isFinished(order) || (order.flowStatus !== 'RUNNING' && order.flowStatus !== 'TIMEOUT')) return { locked: true, message: reason }
  return { locked: false, message: '' }
}
