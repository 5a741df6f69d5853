import { describe, expect, it } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import AddressSelector from './AddressSelector.vue'
import { loadDivisionTable } from '../divisions'

async function mountWith(value: string) {
  await loadDivisionTable()
  const w = mount(AddressSelector, { props: { modelValue: value }, attachTo: document.body })
  await flushPromises()
  return w
}

const detailInput = (w: Awaited<ReturnType<typeof mountWith>>) => w.find('.address-selector__detail input').element as HTMLInputElement

// The first mount transforms the whole division table; allow for a busy machine.
describe('AddressSelector', { timeout: 30_000 }, () => {
  it('reads a stored address back into levels and detail', async () => {
    const w = await mountWith('江苏省南京市六合区长芦街道方水路9号')
    expect(detailInput(w).value).toBe('长芦街道方水路9号')
    expect((w.find('.address-selector__region input').element as HTMLInputElement).value).toBe('江苏省 / 南京市 / 六合区')
    w.unmount()
  })

  it('emits names joined without separator, then the detail, and does not parse its own value again', async () => {
    const w = await mountWith('江苏省')
    const input = detailInput(w)
    input.value = '南京市路1号'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    const emitted = w.emitted('update:modelValue')!.at(-1)![0]
    expect(emitted).toBe('江苏省南京市路1号')
    await w.setProps({ modelValue: emitted as string })
    await flushPromises()
    // read again, the text would become city 南京市 with detail 路1号
    expect(detailInput(w).value).toBe('南京市路1号')
    // a value from outside is parsed
    await w.setProps({ modelValue: '南京市六合区' })
    await flushPromises()
    expect(detailInput(w).value).toBe('南京市六合区')
    w.unmount()
  })
})
