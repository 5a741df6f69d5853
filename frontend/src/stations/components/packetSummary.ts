import type { Component } from 'vue'

/**
 * The monitoring-data area's packet summary component, when that area provides one.
 * SLOT: returns null until `@/hj212` exports `Hj212PacketSummary`; PacketView then
 * shows a plain factor list.
 */
export async function loadPacketSummary(): Promise<Component | null> {
  return null
}
