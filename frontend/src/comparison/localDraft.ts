// Identities and storage keys of the comparison form's local drafts and submissions.

/** A draft is a record's, a task item's, or a manual entry's. */
export const recordIdentity = (id: number | string) => `record:${id}`
export const workflowIdentity = (id: number | string) => `workflow:${id}`
export const manualIdentityOf = (uuid: string) => `manual:${uuid}`

const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')

/**
 * The identity of a manual entry: the first 16 bytes of SHA-256 over the JSON pair of user scope
 * and entry, stamped as a name-based UUID (version 5, variant 10), so the same entry of the same
 * user finds its draft again.
 */
export async function manualEntryUuid(scope: string, entry: string): Promise<string> {
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(JSON.stringify([scope, entry]))))
  const b = digest.slice(0, 16)
  b[6] = (b[6] & 0x0f) | 0x50
  b[8] = (b[8] & 0x3f) | 0x80
  const h = hex(b)
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`
}

export const draftKey = (scope: string, entry: string) => `comparison-local-active.v1:${scope}:${entry}`
export const linkKey = (scope: string, identity: string) => `comparison-local-link.v1:${scope}:${identity}`
export const measurementKey = (scope: string, entry: string) => `station-measurement.v1:${scope}:${entry}`

export const DRAFT_MESSAGES = Object.freeze({
  saved: '草稿已保存到本机，未提交到服务器；请在当前账号和设备继续填写。',
  identityFailed: '本机空间不足或草稿标识保存失败，请保留当前输入',
  unreliable: '无法可靠保存比对录入，请勿继续提交',
  otherWindow: '另一窗口已修改此草稿，请保留当前输入，重新打开并核对；未覆盖另一窗口的内容',
})

export interface DraftStore {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
}

/**
 * Saves a draft unless another window changed it since this form read it (`seen`, the text it
 * read or null); every write is read back. Returns the stored text, or throws with the message.
 */
export function saveDraft(store: DraftStore, key: string, seen: string | null, draft: unknown): string {
  if (store.getItem(key) !== seen) throw new Error(DRAFT_MESSAGES.otherWindow)
  const text = JSON.stringify(draft)
  try {
    store.setItem(key, text)
  } catch {
    throw new Error(DRAFT_MESSAGES.identityFailed)
  }
  if (store.getItem(key) !== text) throw new Error(DRAFT_MESSAGES.unreliable)
  return text
}
