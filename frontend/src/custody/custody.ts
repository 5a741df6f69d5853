// Rules of device custody: the actions a device offers, the checks before a hand-over is sent,
// and the receipt that confirms it.

export type Loose = Record<string, unknown>

export type CustodyAction = 'request' | 'issue' | 'cancel' | 'return' | 'receive' | 'reject-return' | 'register' | 'return-register'

export const MODE_LABELS: Record<string, string> = { REGISTRATION: '普通设备 · 领用登记', APPROVAL: '高价值设备 · 审批领用' }
export const STATUS_LABELS: Record<string, string> = { REQUESTED: '待发放', IN_USE: '使用中', RETURN_PENDING: '待归还验收', CLOSED: '已归还', CANCELLED: '已取消' }
export const CONDITION_LABELS: Record<string, string> = { NORMAL: '正常', QUARANTINE: '异常，待检修／复检' }

export function availabilityLabel(availability: unknown, mode: unknown): string {
  switch (availability) {
    case 'AVAILABLE': return mode === 'REGISTRATION' ? '可登记领用' : '可申请'
    case 'REQUESTED': return '待发放'
    case 'MINE': return '本人已领用'
    case 'IN_USE': return '他人使用中'
    case 'RETURN_PENDING': return '待归还验收'
    case 'UNAVAILABLE': return '暂不可用'
    case 'CLOSED': return '已归还'
    case 'CANCELLED': return '已取消'
    default: return '-'
  }
}

const PERMISSION: Record<CustodyAction, string> = {
  request: 'canRequest', issue: 'canIssue', cancel: 'canCancel', return: 'canReturn', receive: 'canReceive',
  'reject-return': 'canRejectReturn', register: 'canRegister', 'return-register': 'canReturnRegister',
}

export const RESULT_STATUS: Record<CustodyAction, string> = {
  request: 'REQUESTED', issue: 'IN_USE', cancel: 'CANCELLED', return: 'RETURN_PENDING', receive: 'CLOSED',
  'reject-return': 'RETURN_PENDING', register: 'IN_USE', 'return-register': 'CLOSED',
}

const ACTION_ORDER: CustodyAction[] = ['request', 'register', 'issue', 'cancel', 'return', 'return-register', 'receive', 'reject-return']

const activeOf = (device: Loose): Loose | null => (device.active && typeof device.active === 'object' ? (device.active as Loose) : null)

/** Offered: the device grants the permission and the mode (of the device, or of the active custody) fits. */
export function offeredActions(device: Loose): CustodyAction[] {
  const active = activeOf(device)
  return ACTION_ORDER.filter((a) => {
    if (device[PERMISSION[a]] !== true) return false
    switch (a) {
      case 'register': return device.custodyMode === 'REGISTRATION'
      case 'request': return device.custodyMode === 'APPROVAL'
      case 'return-register': return active?.mode === 'REGISTRATION'
      default: return active?.mode === 'APPROVAL'
    }
  })
}

export function actionButton(action: CustodyAction, device: Loose, userCode: string): string {
  const active = activeOf(device)
  const borrowerIsMe = !!active && borrowerCode(active) === userCode
  switch (action) {
    case 'request': return '申请领用'
    case 'issue': return borrowerIsMe ? '负责人自批并确认发放' : '确认实物发放'
    case 'cancel': return '取消／拒绝申请'
    case 'return': return active?.status === 'RETURN_PENDING' ? '补充归还资料' : '提交归还'
    case 'receive': return borrowerIsMe ? '负责人自验归还' : '验收并接收归还'
    case 'reject-return': return '退回补充核对'
    case 'register': return active && active.status === 'REQUESTED' && borrowerIsMe ? '确认转为领用登记' : '领用登记'
    case 'return-register': return '归还登记'
  }
}

function borrowerCode(c: Loose): string {
  const b = c.borrower
  if (b && typeof b === 'object') return String((b as Loose).userCode ?? '')
  return typeof b === 'string' ? b : ''
}

export const PHOTO_PATTERN = /^\/api\/station-service\/files\/maintenance\/records\/[0-9a-f]{32}\.(?:jpg|jpeg|png)$/i

export interface CustodyDraft {
  action: CustodyAction
  reason: string
  photos: readonly string[]
  condition: string
  expectedReturnAt: number | null
}

export interface CustodyBody {
  requestKey: string
  custodyId: number
  version: number
  reason: string
  evidencePhotos?: string[]
  condition?: string
  expectedReturnAt?: number
}

const isReturn = (a: CustodyAction) => a === 'return' || a === 'return-register'

/** The request body of an action, or the first reason it cannot be sent. */
export function custodyRequest(device: Loose, draft: CustodyDraft, userCode: string, requestKey: string, now: number): { body: CustodyBody } | { problem: string } {
  if (!userCode) return { problem: '当前录入人身份缺失，请重新登录' }
  if (!offeredActions(device).includes(draft.action)) return { problem: '当前状态不允许此操作，请刷新设备交接记录' }
  const a = draft.action
  if (!draft.reason.trim()) return { problem: a === 'request' || a === 'register' ? '请填写领用用途' : '请填写处理说明' }
  if (isReturn(a)) {
    if (draft.photos.length < 1) return { problem: '请至少上传 1 张归还照片' }
    if (draft.photos.length > 6) return { problem: '交接照片最多 6 张' }
    if (draft.photos.some((p) => !PHOTO_PATTERN.test(p))) return { problem: '交接照片必须使用已上传的本地图片引用' }
    if (new Set(draft.photos).size !== draft.photos.length) return { problem: '交接照片不能重复' }
  }
  if (a === 'request' || a === 'register') {
    if (draft.expectedReturnAt === null) return { problem: '请选择预计归还时间' }
    if (draft.expectedReturnAt <= now) return { problem: '预计归还时间须晚于当前时间' }
  }
  const active = activeOf(device)
  if (isReturn(a)) {
    if (draft.condition !== 'NORMAL' && draft.condition !== 'QUARANTINE') return { problem: '请选择归还设备状况' }
    if (active?.returnCondition === 'QUARANTINE' && draft.condition === 'NORMAL') return { problem: '已申报异常的设备不能改为正常，请补充归还资料后等待验收' }
  }
  const existing = a === 'request' || (a === 'register' && !(active && active.status === 'REQUESTED')) ? null : active
  if (a === 'register' && existing && borrowerCode(existing) !== userCode) return { problem: '只能将本人待发放申请转为领用登记，请刷新记录' }
  const custodyId = existing ? Number(existing.id) : 0
  const version = existing ? Number(existing.version) : Number(device.deviceVersion)
  if (!Number.isSafeInteger(version) || version <= 0 || (existing && !(custodyId > 0))) return { problem: '交接版本缺失，请重新读取' }
  const body: CustodyBody = { requestKey, custodyId, version, reason: draft.reason.trim() }
  if (isReturn(a)) {
    body.evidencePhotos = [...draft.photos]
    body.condition = draft.condition
  }
  if (a === 'request' || a === 'register') body.expectedReturnAt = draft.expectedReturnAt!
  return { body }
}

/** The custody's mode after the action: a new custody takes the device's mode, else it keeps its own. */
function expectedMode(device: Loose, body: CustodyBody, action: CustodyAction): string {
  if (action === 'register') return 'REGISTRATION'
  if (body.custodyId === 0) return String(device.custodyMode)
  return String(activeOf(device)?.mode ?? device.custodyMode)
}

/** Whether an answer confirms exactly the hand-over that was sent. */
export function receiptConfirms(answer: Loose | null, device: Loose, action: CustodyAction, body: CustodyBody): boolean {
  if (!answer || Number(answer.code) !== 200) return false
  const data = (answer.data ?? {}) as Loose
  const custody = (data.custody ?? {}) as Loose
  if (data.deviceId !== device.deviceId) return false
  const id = Number(custody.id)
  if (!(Number.isSafeInteger(id) && id > 0) || (body.custodyId > 0 && id !== body.custodyId)) return false
  if (Number(custody.version) !== (body.custodyId > 0 ? body.version + 1 : 1)) return false
  if (custody.mode !== expectedMode(device, body, action)) return false
  if (custody.status !== RESULT_STATUS[action]) return false
  if (isReturn(action)) {
    const photos = Array.isArray(custody.returnPhotos) ? custody.returnPhotos : null
    if (!photos || photos.length !== body.evidencePhotos!.length || photos.some((p, i) => p !== body.evidencePhotos![i])) return false
  }
  return true
}

export function policyReceiptConfirms(answer: Loose | null, device: Loose, sentVersion: number, mode: string): boolean {
  if (!answer || Number(answer.code) !== 200) return false
  const data = (answer.data ?? {}) as Loose
  return data.deviceId === device.deviceId && Number(data.deviceVersion) === sentVersion + 1 && data.custodyMode === mode
}

/** Refused by the server (the kept submission is dropped) or unknown (kept for a retry with the same key). */
export function custodyRefused(failure: unknown): boolean {
  const f = (failure ?? {}) as { code?: unknown; status?: unknown; kind?: unknown }
  if (f.kind === 'network' || f.kind === 'timeout' || f.kind === 'cancelled') return false
  const status = typeof f.status === 'number' ? f.status : undefined
  const code = typeof f.code === 'number' ? f.code : undefined
  if (status !== undefined && status >= 500) return false
  if (code === undefined) return false
  return (code >= 400 && code < 500 && code !== 408 && code !== 499) || code === 701 || code === 800
}

export function failureMessage(failure: unknown): string {
  const message = failure instanceof Error && failure.message ? failure.message : '交接提交失败'
  return message + (custodyRefused(failure) ? '；请刷新交接记录后核对。' : '；结果尚未确认，请保留原请求号重试。')
}

/** Why a photo file cannot be uploaded, or null. */
export function photoProblem(file: { name: string; size: number }): string | null {
  if (!/\.(?:jpg|jpeg|png)$/i.test(file.name)) return '请选择 JPG、JPEG 或 PNG 图片'
  if (file.size <= 0 || file.size >= 10 * 1024 * 1024) return '图片不能为空，且须小于 10MB'
  return null
}

export const newRequestKey = () => 'device-custody-' + globalThis.crypto.randomUUID()
