// Loading one plant: overview, process and devices, then records and templates, then the lists
// the entry editor chooses from, then the workbench. Every answer is bound to the station, the
// identity and a load counter, so that late answers are dropped.
import { ref, shallowRef } from 'vue'
import { currentIdentityToken } from '@/session/currentIdentity'
import { stationDevices } from '@/stations/api'
import { treatmentApi, type Loose, type ProcessVersion, type TreatmentRecord, type Workbench } from '../api'
import { todayBusinessDate } from '../businessDate'
import { failedListsWarning } from '../workspace'
import type { Kind } from '../vocabulary'

const failureText = (e: unknown) => (e instanceof Error && e.message ? e.message : '请求失败，请重试')

export const emptyProcess = (stationCode: string): ProcessVersion => ({
  id: null, version: 0, name: '', stationCode, effectiveAt: null, stages: [], units: [], edges: [], points: [], deviceLinks: [],
})

export function useTreatmentPlant(now: () => number = () => Date.now()) {
  const stationCode = ref('')
  const overview = shallowRef<Loose | null>(null)
  const process = shallowRef<ProcessVersion>(emptyProcess(''))
  const devices = shallowRef<Loose[]>([])
  const records = shallowRef<TreatmentRecord[]>([])
  const recordTotal = ref(0)
  const templates = shallowRef<Loose[]>([])
  const shifts = shallowRef<Loose[]>([])
  const receivers = shallowRef<{ userCode: string; realName: string }[]>([])
  const factors = shallowRef<{ code: string; name: string; unit: string }[]>([])
  const bindings = shallowRef<Loose[]>([])
  const workbench = shallowRef<Workbench | null>(null)
  const errors = ref<string[]>([])
  const warning = ref('')
  const businessDate = ref(todayBusinessDate(now()))
  const shiftCode = ref('')
  const recordKind = ref<Kind>('FLOW')
  const recordPage = ref(0)
  const filters = ref<Record<string, string>>({})
  let counter = 0

  /** A check that an answer still belongs; a full load advances the counter, a refresh does not. */
  function binder(advance = true) {
    const mine = advance ? ++counter : counter
    const station = stationCode.value
    const identity = currentIdentityToken()
    return () => mine === counter && station === stationCode.value && identity === currentIdentityToken()
  }

  function clear(): void {
    overview.value = null
    process.value = emptyProcess(stationCode.value)
    devices.value = []
    records.value = []
    recordTotal.value = 0
    templates.value = []
    shifts.value = []
    receivers.value = []
    factors.value = []
    bindings.value = []
    workbench.value = null
    errors.value = []
    warning.value = ''
  }

  async function load(code: string): Promise<void> {
    stationCode.value = code
    const current = binder()
    clear()
    if (!code) return
    const [ov, pr, dv] = await Promise.allSettled([treatmentApi.overview(code), treatmentApi.process(code), stationDevices(code)])
    if (!current()) return
    const errs: string[] = []
    if (ov.status === 'fulfilled') overview.value = ov.value
    else errs.push(failureText(ov.reason))
    if (pr.status === 'fulfilled') process.value = pr.value ?? emptyProcess(code)
    else errs.push(failureText(pr.reason))
    if (dv.status === 'fulfilled') devices.value = dv.value
    else errs.push(failureText(dv.reason))
    errors.value = errs
    await Promise.all([loadRecords(current), treatmentApi.templates().then((t) => current() && (templates.value = t)).catch((e) => current() && errors.value.push(failureText(e)))])
    if (!current()) return
    const [sh, rc, fc, bd] = await Promise.allSettled([
      treatmentApi.plantConfig(code, 'shifts'), treatmentApi.handoverReceivers(code), treatmentApi.waterFactors(), treatmentApi.sharedConfig(code, 'source-bindings'),
    ])
    if (!current()) return
    const failed: string[] = []
    if (sh.status === 'fulfilled') shifts.value = sh.value.filter((s) => s.enabled !== false)
    else failed.push('班次')
    if (rc.status === 'fulfilled') receivers.value = rc.value.map((r) => ({ userCode: String(r.userCode ?? ''), realName: String(r.realName ?? r.userCode ?? '') }))
    else failed.push('接班人员')
    if (fc.status === 'fulfilled') factors.value = fc.value.map((f) => ({ code: String(f.factorCode ?? ''), name: String(f.factorName ?? f.factorCode ?? ''), unit: String(f.unit ?? '') }))
    else failed.push('水质因子')
    if (bd.status === 'fulfilled') bindings.value = bd.value
    else failed.push('来源绑定')
    warning.value = failedListsWarning(failed)
    if (!shiftCode.value || !shifts.value.some((s) => s.code === shiftCode.value)) shiftCode.value = String(shifts.value[0]?.code ?? '')
    await loadWorkbench(current)
  }

  async function loadRecords(current = binder(false)): Promise<void> {
    const code = stationCode.value
    if (!code) return
    try {
      const params: Loose = { kind: recordKind.value, page: recordPage.value, size: 20 }
      for (const [k, v] of Object.entries(filters.value)) if (v) params[k] = v
      const page = await treatmentApi.records(code, params)
      if (!current()) return
      records.value = page.content
      recordTotal.value = page.totalElements
    } catch (e) {
      if (current()) errors.value = [...errors.value, failureText(e)]
    }
  }

  async function loadWorkbench(current = binder(false)): Promise<void> {
    const code = stationCode.value
    if (!code) return
    try {
      const wb = await treatmentApi.workbench(code, businessDate.value, shiftCode.value)
      if (current()) workbench.value = wb
    } catch (e) {
      if (current()) errors.value = [...errors.value, failureText(e)]
    }
  }

  return {
    stationCode, overview, process, devices, records, recordTotal, templates, shifts, receivers, factors, bindings, workbench, errors, warning,
    businessDate, shiftCode, recordKind, recordPage, filters, load, loadRecords, loadWorkbench, binder,
  }
}

export type TreatmentPlant = ReturnType<typeof useTreatmentPlant>
