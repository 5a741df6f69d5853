// One write of a configuration section at a time: a second click while one runs is dropped, the
// section's error and notice start empty, and a failure is shown in place of the notice.
import { ref } from 'vue'

export function useSectionWrite() {
  const busy = ref(false)
  const error = ref('')
  const notice = ref('')
  const fail = (e: unknown) => (error.value = e instanceof Error ? e.message : '请求失败，请重试')

  /** Runs `run`, then shows `message` and runs `after` (a reload); a failure of either is reported. */
  async function write(run: () => Promise<unknown>, message: string, after?: () => Promise<unknown>) {
    if (busy.value) return
    error.value = ''
    notice.value = ''
    busy.value = true
    try {
      await run()
      notice.value = message
      if (after) await after()
    } catch (e) {
      fail(e)
    } finally {
      busy.value = false
    }
  }

  return { busy, error, notice, fail, write }
}
