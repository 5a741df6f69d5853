// State and actions of the quick replacement: the item, the station and device choice, the send.
import { computed, reactive, ref, shallowRef } from 'vue'
import { simpleStations, stationDevices } from '@/stations/api'
import { formatBeijingDate } from '@/shared/beijingTime'
import { LedgerOutcomeUnknown, LedgerWriteBlocked, type LedgerWriter } from '@/shared/ledgerWrite'
import { useUserStore } from '@/session/userStore'
import { lookupItem, replaceRequest, replacementWriter, compatibleDevices, type Loose } from '../api'
import { lookupRefusal, offeredDevices, parseItemCode, replacementProblem, UNREADABLE_CODE, type CompatibleDevice, type ReplacementForm } from '../replacement'

const blankForm = (): ReplacementForm => ({
  deviceCode: '', deviceName: '', deviceModel: '', serialNumber: '', stationCode: '', stationName: '',
  replacementTime: formatBeijingDate(Date.now()), replacementReason: '', operatorName: '', operatorId: '', remarks: '', preparerName: '', usagePurpose: '',
})

export interface Notice {
  error(text: string): void
  success(text: string): void
}

export function useQuickReplace(notice: Notice) {
  const user = useUserStore()
  const item = ref<Loose | null>(null)
  const form = reactive<ReplacementForm>(blankForm())
  const qualityChecker = ref('')
  const stations = ref<Loose[]>([])
  const devicesOfStation = ref<Loose[]>([])
  // null: not known (not loaded, or failed) — no device is offered then
  const compatible = ref<CompatibleDevice[] | null>(null)
  const loading = ref(false)
  const submitting = ref(false)
  const unconfirmed = ref(false)
  const writer = shallowRef<LedgerWriter | null>(null)
  let generation = 0

  const devices = computed(() => offeredDevices(devicesOfStation.value, compatible.value, item.value?.consumableCode))

  function reset() {
    generation++
    item.value = null
    Object.assign(form, blankForm())
    qualityChecker.value = ''
    devicesOfStation.value = []
    compatible.value = null
    writer.value = null
    unconfirmed.value = false
  }

  async function loadStationDevices(stationCode: string, mine: number) {
    devicesOfStation.value = []
    if (!stationCode) return
    try {
      const list = await stationDevices(stationCode)
      if (mine === generation) devicesOfStation.value = list
    } catch (e) {
      console.warn('[QuickReplace] 站点设备加载失败', e)
    }
  }

  async function loadCompatible(stationCode: string, mine: number) {
    compatible.value = null
    const code = item.value?.consumableCode
    if (typeof code !== 'string' || !code || !stationCode) return
    try {
      const list = await compatibleDevices(code, stationCode)
      if (mine === generation) compatible.value = list
    } catch (e) {
      if (mine === generation) notice.error(e instanceof Error && e.message.startsWith('兼容设备') ? e.message : '兼容设备加载失败，请重试')
    }
  }

  /** Looks up a scanned or typed code. */
  async function lookup(raw: string): Promise<boolean> {
    const code = parseItemCode(raw)
    if (!code) {
      notice.error(UNREADABLE_CODE)
      return false
    }
    reset()
    const mine = generation
    loading.value = true
    try {
      const found = await lookupItem(code)
      if (mine !== generation) return false
      if (!found) {
        notice.error('未找到该物品')
        return false
      }
      const refusal = lookupRefusal(found)
      if (refusal) {
        notice.error(refusal)
        return false
      }
      item.value = found
      writer.value = replacementWriter(String(found.itemNumber ?? code))
      unconfirmed.value = writer.value.pending() !== null
      const info = user.info
      form.operatorName = info.realName || info.userName || ''
      form.operatorId = info.userCode ?? ''
      form.preparerName = typeof found.preparerName === 'string' ? found.preparerName : ''
      qualityChecker.value = typeof found.qualityCheckerName === 'string' ? found.qualityCheckerName : ''
      if (found.usedByStation && found.usedByDevice) form.deviceCode = String(found.usedByDevice)
      try {
        const list = await simpleStations({ showErrorMessage: false })
        if (mine === generation) stations.value = list
      } catch (e) {
        console.warn('[QuickReplace] 站点列表加载失败', e)
      }
      const station = typeof found.usedByStation === 'string' ? found.usedByStation : ''
      if (station) {
        form.stationCode = station
        form.stationName = String(stations.value.find((s) => s.stationCode === station)?.stationName ?? '')
      }
      await Promise.all([loadStationDevices(station, mine), loadCompatible(station, mine)])
      if (mine !== generation) return false
      if (form.deviceCode) chooseDevice(form.deviceCode)
      notice.success('物品信息加载成功')
      return true
    } catch (e) {
      if (mine === generation) notice.error(e instanceof Error && e.message ? e.message : '物品查询失败')
      return false
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  async function chooseStation(stationCode: string) {
    const mine = ++generation
    form.stationCode = stationCode
    form.stationName = String(stations.value.find((s) => s.stationCode === stationCode)?.stationName ?? '')
    for (const k of ['deviceCode', 'deviceName', 'deviceModel', 'serialNumber'] as const) form[k] = ''
    await Promise.all([loadStationDevices(stationCode, mine), loadCompatible(stationCode, mine)])
  }

  function chooseDevice(deviceCode: string) {
    const d = devices.value.find((x) => x.deviceCode === deviceCode)
    if (!d) {
      for (const k of ['deviceCode', 'deviceName', 'deviceModel', 'serialNumber'] as const) form[k] = ''
      return
    }
    form.deviceCode = String(d.deviceCode)
    form.deviceName = String(d.deviceName ?? '')
    form.deviceModel = String(d.deviceModel ?? d.model ?? '')
    form.serialNumber = String(d.serialNumber ?? '')
    form.stationCode = String(d.stationCode ?? form.stationCode)
    form.stationName = String(d.stationName ?? form.stationName)
  }

  /** Sends the replacement once; true when the server confirmed it. */
  async function submit(): Promise<boolean> {
    if (submitting.value || !item.value || !writer.value) return false
    const problem = replacementProblem(form, item.value.consumableType)
    if (problem) {
      notice.error(problem)
      return false
    }
    submitting.value = true
    try {
      const w = writer.value
      if (w.pending()) await w.replay()
      else await w.send(replaceRequest(String(item.value.itemNumber), { ...form }))
      unconfirmed.value = false
      notice.success('更换成功，正在跳转到台账记录...')
      return true
    } catch (e) {
      if (e instanceof LedgerOutcomeUnknown || e instanceof LedgerWriteBlocked) {
        unconfirmed.value = true
        notice.error('更换结果尚未确认，请点击“重试原提交”（保持原请求号），不会重复扣减库存')
      } else {
        unconfirmed.value = writer.value?.pending() !== null
        notice.error(e instanceof Error && e.message ? e.message : '更换失败')
      }
      return false
    } finally {
      submitting.value = false
    }
  }

  return { item, form, qualityChecker, stations, devices, compatible, loading, submitting, unconfirmed, lookup, chooseStation, chooseDevice, submit, reset }
}
