import { computed, ref } from 'vue'
import { uploadLedgerFile } from '../api'
import { attachmentsBlockSave, batchForSave, fileProblem, type PendingFile } from '../attachments'

const newBatch = () => globalThis.crypto.randomUUID()

/** The files a form sends with its next save; a saved batch is done and a new one begins. */
export function useLedgerAttachments() {
  const batch = ref(newBatch())
  const files = ref<PendingFile[]>([])
  let uid = 0

  async function add(file: File): Promise<void> {
    const problem = fileProblem(file)
    const entry: PendingFile = { uid: ++uid, name: file.name, state: problem ? 'failed' : 'uploading', url: null, error: problem }
    files.value = [...files.value, entry]
    if (problem) return
    const key = batch.value
    const patch = (change: Partial<PendingFile>) => {
      // an answer for a batch that was saved or dropped meanwhile changes nothing
      if (batch.value !== key) return
      files.value = files.value.map((f) => (f.uid === entry.uid ? { ...f, ...change } : f))
    }
    try {
      const answer = await uploadLedgerFile(file, key)
      patch({ state: 'done', url: answer.url })
    } catch (failure) {
      patch({ state: 'failed', error: (failure as { message?: string })?.message || '上传失败，请重试' })
    }
  }

  function remove(id: number): void {
    files.value = files.value.filter((f) => f.uid !== id || f.state === 'done')
  }

  return {
    files,
    add,
    remove,
    blocked: computed(() => attachmentsBlockSave(files.value)),
    fileKey: () => batchForSave(batch.value, files.value),
    /** after a save that carried the batch (or when the form opens another record) */
    begin(): void {
      batch.value = newBatch()
      files.value = []
    },
  }
}
