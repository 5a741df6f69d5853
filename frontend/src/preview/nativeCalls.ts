// Calls to the host's preview endpoints: each must answer within the time limit, else it is
// aborted and counts as unconfirmed; the number still in flight is kept for the status.
import { PREVIEW_NATIVE_UNCONFIRMED, PreviewError, previewCancelled } from './errors'

export function createNativeCaller(timeoutMs: number) {
  let pending = 0

  async function call(run: (signal: AbortSignal) => Promise<unknown>): Promise<unknown> {
    const controller = new AbortController()
    pending += 1
    let answer: Promise<unknown>
    try {
      answer = Promise.resolve(run(controller.signal))
    } catch {
      pending -= 1
      throw new PreviewError(PREVIEW_NATIVE_UNCONFIRMED)
    }
    answer.then(
      () => {
        pending -= 1
      },
      () => {
        pending -= 1
      },
    )
    let timer: ReturnType<typeof setTimeout> | undefined
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        controller.abort()
        reject(new PreviewError(PREVIEW_NATIVE_UNCONFIRMED))
      }, timeoutMs)
    })
    try {
      return await Promise.race([answer, timeout])
    } catch {
      throw new PreviewError(PREVIEW_NATIVE_UNCONFIRMED)
    } finally {
      clearTimeout(timer)
    }
  }

  return {
    call,
    get pending() {
      return pending
    },
  }
}

/** The promise, or a cancellation as soon as the signal aborts. */
export function waitOrAbort<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise
  if (signal.aborted) return Promise.reject(previewCancelled())
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(previewCancelled())
    signal.addEventListener('abort', onAbort, { once: true })
    promise.then(
      (v) => {
        signal.removeEventListener('abort', onAbort)
        resolve(v)
      },
      (e) => {
        signal.removeEventListener('abort', onAbort)
        reject(e)
      },
    )
  })
}
