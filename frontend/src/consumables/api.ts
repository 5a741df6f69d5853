// Consumable calls of the platform server: item lookup, the items on hand, compatible devices,
// the replacement and the replacement ledger.
import { http } from '@/http'
import { dataOf, type Envelope } from '@/http/envelope'
import { ledgerWriter } from '@/shared/ledgerWrite'
import { itemPath, readCompatibleDevices, type CompatibleDevice, type Loose, type ReplacementForm } from './replacement'

export type { Loose }

/** The item, or null when the server answers without one. */
export async function lookupItem(itemNumber: string): Promise<Loose | null> {
  let answer: Envelope
  try {
    answer = (await http.get({ url: itemPath(itemNumber), showErrorMessage: false })) as Envelope
  } catch (e) {
    const code = (e as { code?: unknown }).code
    if (code === 404 || code === 701 || code === 1002) return null
    throw e
  }
  if (!answer || Number(answer.code) !== 200 || !answer.data || typeof answer.data !== 'object') return null
  return answer.data as Loose
}

export async function availableItems(consumableType?: string): Promise<Loose[]> {
  const data = dataOf(await http.get({ url: 'consumable-service/consumable-inventory/available', params: consumableType ? { consumableType } : undefined, showErrorMessage: false }))
  return Array.isArray(data) ? (data as Loose[]) : []
}

export async function compatibleDevices(consumableCode: string, stationCode: string): Promise<CompatibleDevice[]> {
  const answer = await http.get({ url: 'consumable-service/device-consumable-relationships/compatible-devices', params: { consumableCode, stationCode }, showErrorMessage: false })
  return readCompatibleDevices(dataOf(answer))
}

// The server refuses these for good: nothing was written.
const REFUSALS = { codes: [400, 401, 403, 404, 409, 422, 700, 701, 702, 800, 1000, 1002, 1514] }

/**
 * One writer per item shown: its Idempotency-Key stays the same for every send of this
 * replacement, so a repeated or replayed request never uses a second piece.
 */
export function replacementWriter(itemNumber: string) {
  return ledgerWriter(`consumable-replace:${itemNumber}`, REFUSALS)
}

export function replaceRequest(itemNumber: string, form: ReplacementForm) {
  return { method: 'post' as const, url: itemPath(itemNumber, '/replace'), data: { ...form } as Record<string, unknown>, idempotent: true }
}

export async function replacementRecords(params: Record<string, unknown>): Promise<{ content: Loose[]; totalElements: number }> {
  const data = dataOf<{ content?: Loose[]; totalElements?: number }>(await http.get({ url: 'consumable-service/replacement-records', params }))
  return { content: Array.isArray(data?.content) ? data.content : [], totalElements: Number(data?.totalElements) || 0 }
}
