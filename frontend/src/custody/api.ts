// Device custody calls: the pool, a device with its history, the actions, the mode, return photos.
import { http } from '@/http'
import { dataOf, type Envelope } from '@/http/envelope'
import type { CustodyAction, CustodyBody, Loose } from './custody'

export type { Loose }

const B = 'lab-service/device-custody'
const enc = encodeURIComponent

/** The pool, asked with the filters that are set. */
export async function custodyPool(filters: Record<string, string>): Promise<Loose[]> {
  const params = Object.fromEntries(Object.entries(filters).filter(([, v]) => v !== ''))
  const d = dataOf(await http.get({ url: `${B}/pool`, params }))
  return Array.isArray(d) ? (d as Loose[]) : []
}

export async function custodyDevice(deviceId: unknown): Promise<Loose> {
  return dataOf<Loose>(await http.get({ url: `${B}/devices/${enc(String(deviceId))}`, params: { scope: 'history' } })) ?? {}
}

/** The device's custody record when the device is in the pool, else null (most devices are not; no message). */
export async function custodyDeviceIfPooled(deviceId: unknown): Promise<Loose | null> {
  try {
    const d = dataOf<Loose>(await http.get({ url: `${B}/devices/${enc(String(deviceId))}`, showErrorMessage: false }))
    return d && d.deviceId !== undefined ? d : null
  } catch {
    return null
  }
}

/** One attempt; the caller checks the receipt and keeps the submission when it is unclear. */
export function custodyAction(deviceId: unknown, action: CustodyAction, body: CustodyBody): Promise<Envelope> {
  return http.post({ url: `${B}/devices/${enc(String(deviceId))}/${action}`, data: body, retry: false, showErrorMessage: false }) as Promise<Envelope>
}

export function custodyPolicy(deviceId: unknown, body: { mode: string; version: number; requestKey: string }): Promise<Envelope> {
  return http.post({ url: `${B}/devices/${enc(String(deviceId))}/policy`, data: body, retry: false, showErrorMessage: false }) as Promise<Envelope>
}

/** A return photo into the station file store; answers its address. */
export async function uploadCustodyPhoto(file: File, fileKey: string): Promise<string> {
  const d = dataOf<{ url?: unknown }>(await http.upload('station-service/ledger-files/upload', file, { additionalData: { fileKey }, retry: false, showErrorMessage: false, timeout: 0 }))
  if (typeof d?.url !== 'string') throw new Error('照片上传回执不完整')
  return d.url
}
