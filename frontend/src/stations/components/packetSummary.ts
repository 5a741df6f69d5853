import type { Component } from 'vue'

// The monitoring-data area exports its packet summary from its index. Looked up through
// a glob so that this page builds and works (with a plain factor list) while that area
// is absent, and picks the shared summary up as soon as it is there.
const areas = import.meta.glob<Record<string, unknown>>('/src/hj212/index.ts')

export async function loadPacketSummary(): Promise<Component | null> {
  const load = Object.values(areas)[0]
  if (!load) return null
  try {
    const summary = (await load()).Hj212PacketSummary
    return summary && (typeof summary === 'object' || typeof summary === 'function') ? (summary as Component) : null
  } catch (error) {
    console.warn('[站点详情] 监测数据组件加载失败', error)
    return null
  }
}
