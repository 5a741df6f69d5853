// A resource's attachments: kinds, processing and index states, sizes and accepted uploads.

export interface KnowledgeFile {
  id: string
  name: string
  mime: string
  size?: number
  processingState?: string
  processingError?: string | null
  indexState?: string | null
  retainedForReview?: boolean
  [key: string]: unknown
}

export function isVideo(file: Pick<KnowledgeFile, 'mime' | 'name'>): boolean {
  if (typeof file.mime === 'string' && file.mime.toLowerCase().startsWith('video/')) return true
  return /\.(mp4|webm)$/i.test(file.name ?? '')
}

export function isImage(file: Pick<KnowledgeFile, 'mime' | 'name'>): boolean {
  if (typeof file.mime === 'string' && file.mime.toLowerCase().startsWith('image/')) return true
  return /\.(png|jpe?g)$/i.test(file.name ?? '')
}

export function allAttachmentsReady(files: readonly KnowledgeFile[]): boolean {
  return files.every((f) => f.processingState === 'ready')
}

export function processingText(file: KnowledgeFile): string {
  let text: string
  switch (file.processingState) {
    case 'queued':
      text = '等待后台处理'
      break
    case 'processing':
      text = '正在处理'
      break
    case 'ready':
      text = '已就绪'
      break
    case 'failed':
      text = '处理失败：' + (typeof file.processingError === 'string' && file.processingError ? file.processingError : '可重试')
      break
    default:
      text = ''
  }
  const index: Record<string, string> = {
    text_first_200_pages: ' · 已检索前 200 页文本',
    ocr_first_10_pages: ' · 已识别前 10 页扫描文本',
    unavailable: ' · 暂无可检索文本',
  }
  return text + (typeof file.indexState === 'string' ? index[file.indexState] ?? '' : '')
}

export function isProcessing(file: KnowledgeFile): boolean {
  return file.processingState === 'queued' || file.processingState === 'processing'
}

const GB = 1073741824

export function formatBytes(bytes: unknown): string {
  const n = typeof bytes === 'number' && Number.isFinite(bytes) && bytes > 0 ? bytes : 0
  if (n >= GB) return (n / GB).toFixed(2) + ' GB'
  return (n / 1048576).toFixed(1) + ' MB'
}

export function uploadAccepted(name: string): boolean {
  return /\.(pdf|mp4|webm|png|jpe?g)$/i.test(name)
}
