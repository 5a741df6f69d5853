// The resource editor's form and the rules of saving it: review, status and reposts.
import { isVideo, type KnowledgeFile } from './attachments'
import { MSG } from './labels'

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
