import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import ElementPlus from 'element-plus'

const api = vi.hoisted(() => ({ signals: [] as AbortSignal[] }))
vi.mock('../api', () => ({
  hj212Api: {
    exportJobs: async () => [{ id: 7, status: 'COMPLETED', fileName: 'hj212.csv', rowCount: 10 }],
    bindings: async () => [],
    downloadExport: (_id: unknown, signal: AbortSignal) => {
      api.signals.push(signal)
      return new Promise(() => {})
    },
  },
}))

import HJ212ExportButton from './HJ212ExportButton.vue'

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
})

const button = (text: string) =>
  Array.from(document.querySelectorAll<HTMLButtonElement>('button')).find((b) => b.textContent?.trim() === text)

describe('export dialog', () => {
  it('stops a running download when it is closed', async () => {
    const w = mount(HJ212ExportButton, { global: { plugins: [ElementPlus] }, attachTo: document.body })
    mounted.push(w)
    button('导出 CSV')!.click()
    await flushPromises()
    button('下载 CSV')!.click()
    await flushPromises()
    expect(api.signals).toHaveLength(1)
    expect(api.signals[0].aborted).toBe(false)
    // the dialog's own close (its button, Escape or a click outside) sets its value
    w.findComponent({ name: 'ElDialog' }).vm.$emit('update:modelValue', false)
    await flushPromises()
    await new Promise((r) => setTimeout(r, 600))
    await flushPromises()
    expect(api.signals[0].aborted).toBe(true)
  }, 30_000)
})
