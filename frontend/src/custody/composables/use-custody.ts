// Custody hand-overs: one submission at a time, kept with its request key until its receipt
// confirms it or the server refuses it.
import { ref, shallowRef } from 'vue'
import { formatBeijing } from '@/shared/beijingTime'
import { journalScope } from '@/shared/ledgerWrite'
import { realmLocalStorage } from '@/shell/realmStorage'
import { custodyAction, custodyPolicy, type Loose } from '../api'
import { custodyRefused, custodyRequest, failureMessage, newRequestKey, policyReceiptConfirms, receiptConfirms, type CustodyAction, type CustodyBody, type CustodyDraft } from '../custody'

export interface Notice {
  error(text: string): void
  success(text: string): void
}

interface Pending {
  device: Loose
  action: CustodyAction
  body: CustodyBody
}

// An unconfirmed hand-over survives a reload: it may have been done on the server.
const KEY = 'device-custody.pending.v1:'
const keep = (p: Pending | null) => {
  try {
    if (p) realmLocalStorage.setItem(KEY + journalScope(), JSON.stringify(p))
    else realmLocalStorage.removeItem(KEY + journalScope())
  } catch {
    // storage refused: the submission is still kept on this page
  }
}
function restore(): Pending | null {
  try {
    const p = JSON.parse(realmLocalStorage.getItem(KEY + journalScope()) ?? 'null') as Pending | null
    return p && p.device && typeof p.action === 'string' && p.body && typeof p.body.requestKey === 'string' ? p : null
  } catch {
    return null
  }
}

export function useCustody(notice: Notice, userCode: () => string, reload: () => Promise<void>) {
  const pending = shallowRef<Pending | null>(restore())
  const sending = ref(false)
  const setPending = (p: Pending | null) => {
    pending.value = p
    keep(p)
  }

  async function send(p: Pending) {
    sending.value = true
    try {
      const answer = await custodyAction(p.device.deviceId, p.action, p.body)
      if (receiptConfirms(answer as Loose, p.device, p.action, p.body)) {
        setPending(null)
        notice.success('设备交接已更新')
      } else {
        notice.error('交接回执不完整，尚不能确认操作结果')
      }
    } catch (e) {
      if (custodyRefused(e)) setPending(null)
      notice.error(failureMessage(e))
    } finally {
      sending.value = false
      await reload()
    }
  }

  /** Sends a new hand-over; false when it could not start. */
  async function submit(device: Loose, draft: CustodyDraft): Promise<boolean> {
    if (sending.value) return false
    if (pending.value) {
      notice.error('请先核对或重试尚未确认的交接提交')
      return false
    }
    const built = custodyRequest(device, draft, userCode(), newRequestKey(), Date.now())
    if ('problem' in built) {
      notice.error(built.problem)
      return false
    }
    const body = { ...built.body }
    if (draft.expectedReturnAt !== null && body.expectedReturnAt !== undefined) (body as Record<string, unknown>).expectedReturnAt = formatBeijing(draft.expectedReturnAt)
    setPending({ device, action: draft.action, body })
    await send(pending.value!)
    return true
  }

  /** The kept submission again, with its original request key. */
  async function retry() {
    if (pending.value && !sending.value) await send(pending.value)
  }

  async function setPolicy(device: Loose, mode: string) {
    if (device.canManagePolicy !== true) return void notice.error('当前身份无权设置此设备的领用模式')
    if (mode !== 'REGISTRATION' && mode !== 'APPROVAL') return void notice.error('请选择设备领用模式')
    const version = Number(device.deviceVersion)
    if (!Number.isSafeInteger(version) || version <= 0) return void notice.error('设备版本缺失，请重新读取')
    try {
      const answer = await custodyPolicy(device.deviceId, { mode, version, requestKey: newRequestKey() })
      if (policyReceiptConfirms(answer as Loose, device, version, mode)) notice.success('设备领用设置已更新')
      else notice.error('设备领用设置回执不完整，尚不能确认操作结果')
    } catch (e) {
      notice.error(failureMessage(e))
    } finally {
      await reload()
    }
  }

  return { pending, sending, submit, retry, setPolicy }
}
