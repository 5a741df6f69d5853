// The attachment batch of one ledger form: files go up under one batch key, and the next save
// carries that key as `fileKey` so that the server joins them to the record.

export type UploadState = 'uploading' | 'done' | 'failed'

export interface PendingFile {
  uid: number
  name: string
  state: UploadState
  url: string | null
  error: string
}

export const UPLOADING_BLOCKS_SAVE = '附件仍在上传，请完成后再保存'
export const ACCEPTED_FILES = '.jpg,.jpeg,.png,.pdf'
const ACCEPTED = /\.(jpe?g|png|pdf)$/i
const MAX_BYTES = 10 * 1024 * 1024

/** Why a file is not sent, or ''. */
export function fileProblem(file: { name: string; size: number }): string {
  if (!ACCEPTED.test(file.name)) return '请选择 JPG、JPEG、PNG 或 PDF 文件'
  if (file.size <= 0 || file.size >= MAX_BYTES) return '文件不能为空，且须小于 10MB'
  return ''
}

/** The fileKey a save carries: the batch once at least one of its files is up, else none. */
export function batchForSave(batch: string, files: readonly PendingFile[]): string | undefined {
  return files.some((f) => f.state === 'done') ? batch : undefined
}

/** The reason a save must wait, or ''. */
export function attachmentsBlockSave(files: readonly PendingFile[]): string {
  return files.some((f) => f.state === 'uploading') ? UPLOADING_BLOCKS_SAVE : ''
}
