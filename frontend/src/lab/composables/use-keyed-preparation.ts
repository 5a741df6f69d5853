import { ref } from 'vue'
import { ElMessage } from 'element-plus'
import type { Loose } from '../api'
import { keepKeyForContent, refusedWrite } from '../requestKey'

/**
 * One keyed write that creates a preparation batch: the same content keeps its
 * request key across a retry, a refusal frees it, and an unknown outcome says so.
 */
export function useKeyedPreparation(done: (preparationNumber: string) => void) {
  const sending = ref(false)
  const keys = keepKeyForContent()

  async function send(
    body: Record<string, unknown>,
    call: (keyed: Record<string, unknown>) => Promise<{ data?: unknown }>,
    texts: { success: string; failure: string },
  ): Promise<void> {
    sending.value = true
    try {
      const answer = await call({ ...body, requestKey: keys.keyFor(body) })
      keys.settle()
      const number = String((answer.data as Loose | undefined)?.preparationNumber ?? '')
      ElMessage.success(texts.success + number)
      done(number)
    } catch (e) {
      if (refusedWrite(e)) keys.settle()
      ElMessage.error((e instanceof Error && e.message ? e.message : texts.failure) + (refusedWrite(e) ? '' : '；可刷新记录确认是否已提交'))
    } finally {
      sending.value = false
    }
  }

  return { sending, send }
}
