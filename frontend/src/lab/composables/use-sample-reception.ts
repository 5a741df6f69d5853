// The reception workbench: samples sent to the laboratory, the physical receipt and the wait
// until the laboratory view shows it.
import { onBeforeUnmount, ref } from 'vue'
import { awaitingSamples, lookupSample, receivedSamples, receiveSample, rejectSample, type Loose } from '../api'
import { waitForReceipt } from '../measurement'

export interface Notice {
  error(text: string): void
  success(text: string): void
  info(text: string): void
}

export function useSampleReception(notice: Notice) {
  const awaiting = ref<Loose[]>([])
  const received = ref<Loose[]>([])
  const total = ref(0)
  const page = ref(1)
  const waiting = ref<string[]>([])
  let alive = true
  onBeforeUnmount(() => {
    alive = false
  })

  async function load() {
    try {
      const [a, r] = await Promise.all([awaitingSamples(page.value - 1), receivedSamples()])
      awaiting.value = a.content
      total.value = a.totalElements
      received.value = r
    } catch {
      // the HTTP client has shown the failure
    }
  }

  async function receive(sample: Loose) {
    const code = String(sample.sampleCode)
    try {
      await receiveSample(sample.id)
    } catch {
      notice.error('请刷新核对样品状态；不要重复提交接收')
      return
    }
    notice.info('已确认实物，正在同步待测记录')
    void load()
    waiting.value = [...waiting.value, code]
    const result = await waitForReceipt({
      lookup: () => lookupSample(code, String(sample.receiverLabCode ?? '')),
      sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
      now: () => Date.now(),
      cancelled: () => !alive,
    })
    waiting.value = waiting.value.filter((c) => c !== code)
    if (!alive) return
    if (result === 'received') notice.success('样品已接收，可在已接收待测中开始测量')
    else if (result === 'timeout') notice.info('实物接收已记录，待测记录仍在同步，请稍后刷新；无需再次接收')
    else notice.error('待测记录同步查询失败，请稍后刷新；无需再次接收')
    void load()
  }

  async function reject(sample: Loose, reason: string) {
    if (!reason.trim()) {
      notice.error('请填写拒收原因')
      return false
    }
    try {
      await rejectSample(sample.id, reason.trim())
      notice.success('已拒收，原送样记录已保留')
      void load()
      return true
    } catch {
      return false
    }
  }

  return { awaiting, received, total, page, waiting, load, receive, reject }
}
