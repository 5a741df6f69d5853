// The contract page's state: everything loads together, each source with its own failure,
// and every load and action is bound to the user and session it started for.
import { computed, reactive, ref } from 'vue'
import { useUserStore } from '@/session/userStore'
import { toast } from '@/shell/notify'
import { contractsApi } from '../api'
import {
  closeReceipt, ContractError, decisionReceipt, filingBody, filingReceipt, loadFailure, policyReceipt, readContract, readRenewal, rejectReason,
  renewalBody, renewalReceipt, sideOf, type Contract, type Decision, type FilingForm, type Renewal, type RenewalForm,
} from '../rules'

const messageOf = (e: unknown, fallback: string) => (e instanceof Error && e.message ? e.message : fallback)

export interface FilingStation { stationCode: string; stationName: string; orgCode: string; orgName: string }

export function useContracts() {
  const user = useUserStore()
  const side = computed(() => sideOf(user.info as { orgCode?: unknown; role?: unknown; roles?: unknown }))
  const contracts = ref<Contract[]>([])
  const renewals = ref<Renewal[]>([])
  const filingStations = ref<FilingStation[]>([])
  const policy = ref<{ autoRenewal: boolean; version: number } | null>(null)
  const errors = reactive<Record<'contracts' | 'renewals' | 'filing' | 'policy', string>>({ contracts: '', renewals: '', filing: '', policy: '' })
  const loading = ref(false)
  const busy = ref(false)
  let seq = 0

  const identity = () => [user.info?.userCode, user.info?.orgCode, user.sessionVersion, user.getToken()].join('|')
  function ticket() {
    const at = ++seq
    const who = identity()
    return () => at === seq && who === identity()
  }

  async function source<T>(key: keyof typeof errors, read: () => Promise<unknown>, take: (data: unknown) => T, apply: (v: T) => void, current: () => boolean): Promise<void> {
    errors[key] = ''
    try {
      const value = take(await read())
      if (current()) apply(value)
    } catch (e) {
      if (current()) errors[key] = loadFailure(messageOf(e, '读取失败'))
    }
  }

  async function load(): Promise<void> {
    const current = ticket()
    contracts.value = []
    renewals.value = []
    filingStations.value = []
    policy.value = null
    if (!side.value) return
    loading.value = true
    const list = (d: unknown) => {
      if (!Array.isArray(d)) throw new ContractError('合同数据或状态不完整，请重新读取后办理')
      return d
    }
    await Promise.all([
      source('contracts', contractsApi.portfolio, (d) => list(d).map(readContract), (v) => (contracts.value = v), current),
      source('renewals', contractsApi.renewals, (d) => list(d).map(readRenewal), (v) => (renewals.value = v), current),
      side.value === 'operator'
        ? source('filing', contractsApi.filingStations, (d) => list(d) as FilingStation[], (v) => (filingStations.value = v), current)
        : Promise.resolve(),
      side.value === 'enterprise'
        ? source('policy', contractsApi.policy, (d) => {
            const p = d as { autoRenewal?: unknown; version?: unknown }
            if (typeof p?.autoRenewal !== 'boolean' || typeof p.version !== 'number') throw new ContractError('合同数据或状态不完整，请重新读取后办理')
            return { autoRenewal: p.autoRenewal, version: p.version }
          }, (v) => (policy.value = v), current)
        : Promise.resolve(),
    ])
    if (current()) loading.value = false
  }

  /** One action at a time; its answer is checked before anything is assumed, then all is read again. */
  async function act(work: (current: () => boolean) => Promise<string>): Promise<boolean> {
    if (busy.value) return false
    busy.value = true
    const current = ticket()
    try {
      const message = await work(current)
      if (!current()) return false
      toast.success(message)
      await load()
      return true
    } catch (e) {
      if (current()) toast.error(messageOf(e, '服务未返回可核对的合同办理结果，请刷新核对状态后再操作'))
      return false
    } finally {
      busy.value = false
    }
  }

  const requestRenewal = (c: Contract, form: RenewalForm, label: (code: string) => string) =>
    act(async () => {
      const body = renewalBody(c, form, Date.now(), label)
      return renewalReceipt(await contractsApi.requestRenewal(c.id, body), c.id, body).message
    })
  const decide = (r: Renewal, action: Decision, reason: string) =>
    act(async () => {
      const text = action === 'reject' ? rejectReason(reason) : reason.trim()
      decisionReceipt(await contractsApi.decide(r.id, action, text), r.id, action, text)
      return '申请已处理'
    })
  const savePolicy = (autoRenewal: boolean) =>
    act(async () => {
      const p = policy.value
      if (!p) throw new ContractError('合同数据或状态不完整，请重新读取后办理')
      const sent = { autoRenewal, version: p.version }
      policyReceipt(await contractsApi.savePolicy(sent), sent)
      return autoRenewal ? '后续续签申请将自动通过' : '后续续签申请需企业审批'
    })
  const file = (form: FilingForm) =>
    act(async () => {
      const body = filingBody(form, filingStations.value, Date.now())
      filingReceipt(await contractsApi.file(body), body)
      return '合同已登记，各站点按登记服务期生效'
    })
  const close = (c: Contract, stationCodes: string[], reason: string, transfer: Record<string, unknown> | null) =>
    act(async () => {
      if (!stationCodes.length || !reason.trim()) throw new ContractError('请选择站点并填写原因')
      const live = c.stations.filter((s) => s.contractStatus !== 'TERMINATED').map((s) => s.stationCode)
      if (stationCodes.some((s) => !live.includes(s))) throw new ContractError('站点状态已变化，请重新读取合同')
      const body = { version: c.version, stationCodes, reason: reason.trim(), ...(transfer ? { transfer } : {}) }
      closeReceipt(
        await contractsApi.close(c.id, body), c, stationCodes,
        transfer ? { operatorCode: String(transfer.operatorCode), contractNumber: String(transfer.contractNumber), termMode: String(transfer.termMode) } : null,
      )
      return '所选站点已办理完成'
    })

  return { side, contracts, renewals, filingStations, policy, errors, loading, busy, load, requestRenewal, decide, savePolicy, file, close }
}
