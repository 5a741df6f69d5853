import { ref, shallowRef } from 'vue'
import { http } from '@/http'
import { dataOf } from '@/http/envelope'
import { createLedgerWriter, isRefusal, journalScope, LedgerOutcomeUnknown, LedgerWriteBlocked, IDEMPOTENCY_KEY_PATTERN, type JournalEntry, type LedgerWriter } from '@/shared/ledgerWrite'
import { realmLocalStorage } from '@/shell/realmStorage'
import { comparisonApi, type ComparisonRecord } from '../api'
import { envelopeProblem } from '../recordCheck'
import { COMPARISON_REFUSALS, differencesOf, movedOnSince, preflightPasses, receiptConfirms, SUBMIT_MESSAGES, successMessage, type Difference, type SubmitAction, type SubmitAnswer } from '../submission'

const SUBMIT_URL = 'station-service/comparison-records/local-submit'

export class SubmitStopped extends Error {}

/**
 * One comparison submission at a time: preflight, then the request kept in browser storage and
 * posted with its requestId as Idempotency-Key; a request whose outcome is unknown blocks the
 * next one until its receipt is read and it is posted again.
 */
export function useComparisonSubmit() {
  const step = ref(-1)
  const busy = ref(false)
  const progress = ref('')
  const differences = ref<Difference[]>([])
  const pending = shallowRef<JournalEntry | null>(null)
  let form = ''

  const writer = (key: string): LedgerWriter =>
    createLedgerWriter({ form, refusals: COMPARISON_REFUSALS, scope: journalScope, storage: realmLocalStorage, transport: (o) => http.request(o), newKey: () => key })
  const newRequestId = () => globalThis.crypto.randomUUID()

  /** Binds the submission to the form's draft identity and finds its unconfirmed request. */
  function open(identity: string): void {
    form = `comparison-local-submit:${identity}`
    pending.value = writer(newRequestId()).pending()
    step.value = -1
    differences.value = []
  }

  async function runPreflight(body: Record<string, unknown>): Promise<Record<string, unknown>> {
    progress.value = SUBMIT_MESSAGES.preflight
    return comparisonApi.preflight(body)
  }

  /**
   * Sends one submission. `build` makes the request body (without requestId) from the form as it
   * is; `fingerprint` tells whether the form changed while the server was asked.
   */
  async function submit(options: { build: () => Promise<Record<string, unknown>>; fingerprint: () => string; action: SubmitAction }): Promise<{ answer: SubmitAnswer; message: string }> {
    if (pending.value) throw new SubmitStopped(SUBMIT_MESSAGES.blocked)
    busy.value = true
    differences.value = []
    try {
      step.value = 0
      const requestId = newRequestId()
      if (!IDEMPOTENCY_KEY_PATTERN.test(requestId)) throw new SubmitStopped(SUBMIT_MESSAGES.badKey)
      const before = options.fingerprint()
      const body: Record<string, unknown> = { requestId, ...(await options.build()) }
      const problem = envelopeProblem(body.envelope)
      if (problem) throw new SubmitStopped(problem)

      step.value = 1
      const check = await runPreflight(body)
      if (options.fingerprint() !== before) throw new SubmitStopped(SUBMIT_MESSAGES.formChanged)
      if (!preflightPasses(check)) {
        differences.value = differencesOf(check)
        throw new SubmitStopped(SUBMIT_MESSAGES.preflightRefused)
      }
      const replaying = check.state === 'ALREADY_SUBMITTED'

      step.value = 2
      progress.value = replaying ? SUBMIT_MESSAGES.postingReplay : SUBMIT_MESSAGES.posting
      let answer: SubmitAnswer
      try {
        answer = dataOf<SubmitAnswer>(await writer(requestId).send({ method: 'post', url: SUBMIT_URL, data: body, idempotent: true }))
      } catch (failure) {
        if (failure instanceof LedgerOutcomeUnknown || failure instanceof LedgerWriteBlocked) {
          pending.value = failure.entry
          throw new SubmitStopped(SUBMIT_MESSAGES.blocked)
        }
        if (isRefusal(failure, COMPARISON_REFUSALS) && (failure as { code?: unknown }).code === 409) {
          // a stale submission: the preflight lists what changed
          differences.value = differencesOf(await runPreflight({ ...body, requestId: newRequestId() }).catch(() => null))
        }
        throw new SubmitStopped(`${reason(failure)}${SUBMIT_MESSAGES.kept}`)
      }
      step.value = 3
      return { answer: confirmed(answer), message: successMessage(answer, options.action) }
    } finally {
      busy.value = false
      progress.value = ''
    }
  }

  function confirmed(answer: SubmitAnswer): SubmitAnswer {
    if (!answer || typeof answer.id !== 'number' || typeof answer.version !== 'number' || typeof answer.ledgerStatus !== 'string') {
      throw new SubmitStopped('提交结果不完整，请重新读取记录核对')
    }
    return answer
  }

  /** Re-posts the stored request and checks the record it names did not move on since. */
  async function repost(entry: JournalEntry): Promise<{ answer: SubmitAnswer; message: string }> {
    busy.value = true
    try {
      let answer: SubmitAnswer
      try {
        answer = confirmed(dataOf<SubmitAnswer>(await writer(entry.key).replay()))
      } catch (failure) {
        pending.value = writer(entry.key).pending()
        throw failure instanceof SubmitStopped ? failure : new SubmitStopped(failure instanceof LedgerOutcomeUnknown ? SUBMIT_MESSAGES.receiptUnconfirmed : `${reason(failure)}${SUBMIT_MESSAGES.kept}`)
      }
      pending.value = null
      const reread = await comparisonApi.read(answer.id as number)
      if (movedOnSince(answer, reread as SubmitAnswer)) throw new SubmitStopped(SUBMIT_MESSAGES.movedOn)
      const action = String((entry.request.data as { action?: unknown } | undefined)?.action ?? 'COMPLETE') as SubmitAction
      return { answer, message: successMessage(answer, action) }
    } finally {
      busy.value = false
    }
  }

  return {
    step,
    busy,
    progress,
    differences,
    pending,
    open,
    submit,
    /** "查询原提交结果": the receipt must show the request committed under its key, then it is posted again */
    async queryOriginal(): Promise<{ answer: SubmitAnswer; message: string }> {
      const entry = pending.value
      if (!entry) throw new SubmitStopped(SUBMIT_MESSAGES.receiptUnconfirmed)
      const receipt = await comparisonApi.receipt(entry.key).catch(() => null)
      if (!receiptConfirms(receipt, entry.key)) throw new SubmitStopped(SUBMIT_MESSAGES.receiptUnconfirmed)
      return repost(entry)
    },
    /** "重试原提交": posts the stored request again at once */
    async retryOriginal(): Promise<{ answer: SubmitAnswer; message: string }> {
      const entry = pending.value
      if (!entry) throw new SubmitStopped(SUBMIT_MESSAGES.receiptUnconfirmed)
      return repost(entry)
    },
  }
}

function reason(failure: unknown): string {
  const m = (failure as { message?: unknown } | null)?.message
  return typeof m === 'string' && m.trim() ? m : '提交失败'
}

export type ComparisonSubmit = ReturnType<typeof useComparisonSubmit>
export type { ComparisonRecord }
