import { MSG, reprintNotice } from './labels'

// Pure rules of the knowledge hub (no DOM, no network).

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

export interface ResourceForm {
  title: string
  kind: string
  deviceModel: string
  summary: string
  content: string
  tags: string
  externalUrl: string
  sourceAuthor: string
  sourceUrl: string
  manufacturerId: number | null
  originType: string
  sourceConfirmed: boolean
  reprintPolicy: string
  status: string
  version: number
}

export function emptyResourceForm(): ResourceForm {
  return {
    title: '',
    kind: 'manual',
    deviceModel: '',
    summary: '',
    content: '',
    tags: '',
    externalUrl: '',
    sourceAuthor: '',
    sourceUrl: '',
    manufacturerId: null,
    originType: 'unspecified',
    sourceConfirmed: false,
    reprintPolicy: 'permission_required',
    status: 'draft',
    version: 0,
  }
}

/** Form fields taken from a resource the server sent, defaults where it sent nothing usable. */
export function formFromResource(resource: Record<string, unknown>): ResourceForm {
  const form = emptyResourceForm()
  const text = (k: keyof ResourceForm) => {
    const v = resource[k]
    if (typeof v === 'string') (form as unknown as Record<string, unknown>)[k] = v
  }
  for (const k of ['title', 'kind', 'deviceModel', 'summary', 'content', 'tags', 'externalUrl', 'sourceAuthor', 'sourceUrl', 'originType', 'reprintPolicy', 'status'] as const) text(k)
  const m = resource.manufacturerId
  form.manufacturerId = typeof m === 'number' && Number.isSafeInteger(m) && m > 0 ? m : null
  form.sourceConfirmed = resource.sourceConfirmed === true
  form.version = typeof resource.version === 'number' && Number.isSafeInteger(resource.version) ? resource.version : 0
  return form
}

export function splitTags(tags: unknown, limit = 4): string[] {
  if (typeof tags !== 'string') return []
  return tags
    .split(/[,，]/)
    .map((t) => t.trim())
    .filter(Boolean)
    .slice(0, limit)
}

export function isVideo(file: Pick<KnowledgeFile, 'mime' | 'name'>): boolean {
  if (typeof file.mime === 'string' && file.mime.toLowerCase().startsWith('video/')) return true
  return /\.(mp4|webm)$/i.test(file.name ?? '')
}

export function isImage(file: Pick<KnowledgeFile, 'mime' | 'name'>): boolean {
  if (typeof file.mime === 'string' && file.mime.toLowerCase().startsWith('image/')) return true
  return /\.(png|jpe?g)$/i.test(file.name ?? '')
}

export interface ReviewContext {
  /** What the server said about the resource (`reviewRequired`). */
  serverRequired?: boolean
  /** A user's own video submission (saved through the personal scope, not by an administrator). */
  ownSubmission: boolean
  attachments: readonly Pick<KnowledgeFile, 'mime' | 'name'>[]
}

export function needsReview(form: Pick<ResourceForm, 'kind' | 'externalUrl' | 'sourceUrl' | 'originType'>, ctx: ReviewContext): boolean {
  if (ctx.serverRequired === true) return true
  if (ctx.ownSubmission) return true
  if (form.kind === 'repair_video') return true
  if (form.externalUrl.trim() || form.sourceUrl.trim()) return true
  if (form.originType === 'repost') return true
  return ctx.attachments.some(isVideo)
}

/** The status a save may send: a resource that needs review cannot be published directly. */
export function statusForSave(requested: string, previous: string | undefined, reviewNeeded: boolean): string {
  if (!reviewNeeded || requested !== 'published') return requested
  return previous === 'hidden' ? 'hidden' : 'draft'
}

function isHttpUrl(value: string): boolean {
  try {
    const url = new URL(value.trim())
    return url.protocol === 'http:' || url.protocol === 'https:'
  } catch {
    return false
  }
}

/** Null when the form may be saved as far as its origin goes, else the message. */
export function repostProblem(form: Pick<ResourceForm, 'originType' | 'sourceAuthor' | 'sourceUrl' | 'sourceConfirmed'>): string | null {
  if (form.originType !== 'repost') return null
  if (!form.sourceAuthor.trim() || !isHttpUrl(form.sourceUrl) || form.sourceConfirmed !== true) return MSG.repostRequirements
  return null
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

// ---- sharing

export function shareLink(consoleAddress: string, id: number | string): string {
  return consoleAddress + '#/knowledge?resource=' + String(id)
}

export interface ReprintSource {
  title?: unknown
  sourceAuthor?: unknown
  sourceUrl?: unknown
  reprintPolicy?: unknown
}

function filled(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

/** Text offered for reprinting; only the attribution policy allows it. */
export function reprintText(resource: ReprintSource, link: string): { ok: true; text: string } | { ok: false; message: string } {
  if (resource.reprintPolicy !== 'attribution') return { ok: false, message: MSG.reprintNotAllowed }
  const author = filled(resource.sourceAuthor)
  const source = filled(resource.sourceUrl)
  const lines = [
    filled(resource.title),
    author ? '原作者 / 权利人：' + author : '原作者：未声明',
    ...(source ? ['原始来源：' + source] : []),
    '资料页面：' + link,
    reprintNotice(resource.reprintPolicy),
  ]
  return { ok: true, text: lines.join('\n') }
}

// ---- answers

export interface ListPage<T = Record<string, unknown>> {
  content: T[]
  totalElements: number
  totalPages?: number
}

export function checkedList<T = Record<string, unknown>>(data: unknown): ListPage<T> {
  const page = data as { content?: unknown; totalElements?: unknown; totalPages?: unknown } | null
  if (
    !page ||
    typeof page !== 'object' ||
    !Array.isArray(page.content) ||
    typeof page.totalElements !== 'number' ||
    !Number.isSafeInteger(page.totalElements) ||
    page.totalElements < 0
  ) {
    throw new Error(MSG.listIncomplete)
  }
  return page as ListPage<T>
}

export const MANUFACTURER_PAGE_SIZE = 100
const MAX_MANUFACTURER_PAGES = 1000

/** Reads every manufacturer, page by page, until the answer's totalPages. */
export async function readAllPages<T>(readPage: (page: number, size: number) => Promise<unknown>): Promise<T[]> {
  const out: T[] = []
  for (let page = 0; page < MAX_MANUFACTURER_PAGES; page++) {
    const data = await readPage(page, MANUFACTURER_PAGE_SIZE)
    const list = checkedList<T>(data)
    const total = list.totalPages
    if (typeof total !== 'number' || !Number.isSafeInteger(total) || total < 0) throw new Error(MSG.manufacturerPaging)
    out.push(...list.content)
    if (page + 1 >= total) return out
  }
  throw new Error(MSG.manufacturerPaging)
}

// ---- staleness

export class StaleAnswerError extends Error {
  constructor() {
    super(MSG.staleAnswer)
    this.name = 'StaleAnswerError'
  }
}

export interface StaleToken {
  scope: string
  family: string
  seq: number
}

/** Hands out tokens; an answer whose token is no longer current is dropped. Each family of
 * requests (the list, one detail, …) keeps its own counter, so a newer load supersedes an
 * older one of the same family. */
export function createStaleness(currentScope: () => string) {
  const counters = new Map<string, number>()
  return {
    capture(family = ''): StaleToken {
      const seq = (counters.get(family) ?? 0) + 1
      counters.set(family, seq)
      return { scope: currentScope(), family, seq }
    },
    isCurrent(token: StaleToken): boolean {
      return token.scope === currentScope() && counters.get(token.family) === token.seq
    },
    assert(token: StaleToken): void {
      if (!this.isCurrent(token)) throw new StaleAnswerError()
    },
  }
}

export type Staleness = ReturnType<typeof createStaleness>

export function isStale(error: unknown): boolean {
  return error instanceof StaleAnswerError
}

// ---- reports and reviews

export function reportReasonValid(reason: unknown, min = 5, max = 1000): boolean {
  if (typeof reason !== 'string') return false
  const n = [...reason.trim()].length
  return n >= min && n <= max
}

export function resolutionNoteValid(note: unknown): boolean {
  return typeof note === 'string' && [...note.trim()].length >= 5
}

export function errorText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message
  return typeof message === 'string' && message.trim() ? message : MSG.actionFailed
}

export interface OperationsFigures {
  freeBytes?: unknown
  failedFiles?: unknown
  backup?: { completedAt?: unknown } | null
  lowDisk?: unknown
  backupOverdue?: unknown
}

export function operationsSummary(o: OperationsFigures): { disk: string; failed: number; backup: string; error: boolean } {
  const completed = o.backup && typeof o.backup.completedAt === 'string' ? o.backup.completedAt : ''
  return {
    disk: formatBytes(o.freeBytes),
    failed: typeof o.failedFiles === 'number' ? o.failedFiles : 0,
    backup: completed && o.backupOverdue !== true ? completed : MSG.noRecentBackup,
    error: o.lowDisk === true || o.backupOverdue === true,
  }
}
