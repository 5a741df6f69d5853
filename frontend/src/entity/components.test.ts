import { describe, expect, it, vi } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { createApp, nextTick, reactive } from 'vue'
import EntityNameCode from './EntityNameCode.vue'
import EntitySelect from './EntitySelect.vue'
import { createEntityDirectory, type EntityIdentity } from './directory'
import { ENTITY_DIRECTORY_KEY } from './context'
import { acceptChoice, missingSelectedOption, selectOptions } from './select'
import { registerEntityComponents } from './index'

function makeDirectory(station = vi.fn(async (): Promise<unknown> => [{ code: 'S9', name: '九号站', orgCode: 'O1' }])) {
  const who = reactive({ current: { userCode: 'u1', accessToken: 't' } as EntityIdentity | null })
  const directory = createEntityDirectory({
    identity: () => who.current,
    loaders: { station, organization: vi.fn(async () => []) },
  })
  return { directory, who, station }
}

function mountName(props: Record<string, unknown>, directory = makeDirectory().directory) {
  return mount(EntityNameCode, { props, global: { provide: { [ENTITY_DIRECTORY_KEY as symbol]: directory } } })
}

describe('EntityNameCode', () => {
  it('shows the record’s own name without its code suffix, then the code', () => {
    const wrapper = mountName({ record: { stationCode: 'S1', stationName: '东湖站（S1）' } })
    expect(wrapper.attributes('data-entity-kind')).toBe('station')
    expect(wrapper.classes()).toContain('entity-name-code')
    expect(wrapper.find('.entity-name-code__name').text()).toBe('东湖站')
    expect(wrapper.find('.entity-name-code__code').text()).toBe('S1')
  })

  it('shows "未关联" for an organisation without code, or the `empty` text', () => {
    expect(mountName({ record: {}, field: 'orgCode' }).text()).toBe('未关联')
    expect(mountName({ record: {}, field: 'orgCode', empty: '无' }).text()).toBe('无')
  })

  it('looks the code up when asked and shows the directory’s name', async () => {
    const { directory, station } = makeDirectory()
    const wrapper = mountName({ code: 'S9', kind: 'station', lookup: true }, directory)
    expect(wrapper.find('.entity-name-code__name').text()).toBe('正在加载名称…')
    await flushPromises()
    expect(station).toHaveBeenCalledTimes(1)
    expect(wrapper.find('.entity-name-code__name').text()).toBe('九号站')
  })

  it('keeps the placeholder, with a retry only after a failed load', async () => {
    const ok = makeDirectory(vi.fn(async () => []))
    const found = mountName({ record: { stationCode: 'S5', stationName: '站点名称暂不可用' }, lookup: true }, ok.directory)
    await flushPromises()
    expect(found.find('.entity-name-code__name').text()).toBe('站点名称暂不可用')
    expect(found.text()).not.toContain('重试名称')

    const failing = makeDirectory(vi.fn(async () => Promise.reject(new Error('down'))))
    const wrapper = mountName({ record: { stationCode: 'S5', stationName: '站点名称暂不可用' }, lookup: true }, failing.directory)
    await flushPromises()
    const retry = wrapper.find('.entity-name-code__retry')
    expect(retry.text()).toBe('重试名称')
    failing.station.mockResolvedValueOnce([{ code: 'S5', name: '五号站' }])
    await retry.trigger('click')
    await flushPromises()
    expect(failing.station).toHaveBeenCalledTimes(2)
    expect(wrapper.find('.entity-name-code__name').text()).toBe('五号站')
  })

  it('does not load without `lookup`, nor with `useDirectory` false', async () => {
    const { directory, station } = makeDirectory()
    mountName({ code: 'S9' }, directory)
    const off = mountName({ code: 'S9', lookup: true, useDirectory: false }, directory)
    await flushPromises()
    expect(station).not.toHaveBeenCalled()
    expect(off.find('.entity-name-code__name').text()).toBe('站点名称暂不可用')
  })

  it('forgets the previous user’s names', async () => {
    const { directory, who } = makeDirectory()
    const wrapper = mountName({ code: 'S9', lookup: true }, directory)
    await flushPromises()
    expect(wrapper.text()).toContain('九号站')
    who.current = { userCode: 'u2', accessToken: 'other' }
    await nextTick()
    expect(wrapper.text()).not.toContain('九号站')
  })
})

describe('EntitySelect', () => {
  const rows = [
    { code: 'S1', name: '东湖站', orgCode: 'O1' },
    { code: 'S2', name: '西湖站', orgCode: 'O2' },
  ]

  it('filters options by organisation and by name and code, ignoring case', () => {
    expect(selectOptions(rows, 'O2').map((r) => r.code)).toEqual(['S2'])
    expect(selectOptions(rows, undefined, 's1').map((r) => r.code)).toEqual(['S1'])
    expect(selectOptions(rows, '', '湖站 S').map((r) => r.code)).toEqual(['S1', 'S2'])
  })

  it('still shows a selected code that is not offered', () => {
    expect(missingSelectedOption(rows, 'O1', 'S2')).toEqual({ code: 'S2', label: '原关联名称暂不可用' })
    expect(missingSelectedOption(rows, 'O1', 'S2', '旧名')).toEqual({ code: 'S2', label: '旧名' })
    expect(missingSelectedOption(rows, undefined, 'S2')).toBeNull()
  })

  it('ignores choices outside the options and turns clearing into ""', () => {
    expect(acceptChoice(rows, 'O1', 'S2')).toBeNull()
    expect(acceptChoice(rows, 'O1', 'S1')).toBe('S1')
    expect(acceptChoice(rows, 'O1', undefined)).toBe('')
  })

  it('loads on a change of kind, shows a failure with a retry, and reports choices', async () => {
    const failing = makeDirectory(vi.fn(async () => Promise.reject(new Error('down'))))
    const wrapper = mount(EntitySelect, {
      props: { modelValue: 'S7', kind: 'organization' },
      global: { provide: { [ENTITY_DIRECTORY_KEY as symbol]: failing.directory } },
    })
    await wrapper.setProps({ kind: 'station' })
    await flushPromises()
    expect(failing.station).toHaveBeenCalledTimes(1)
    expect(wrapper.find('.entity-select__error').text()).toContain('名称加载失败')
    failing.station.mockResolvedValueOnce(rows)
    await wrapper.find('.entity-select__error button').trigger('click')
    await flushPromises()
    expect(failing.station).toHaveBeenCalledTimes(2)
    expect(wrapper.find('.entity-select__error').exists()).toBe(false)

    const select = wrapper.findComponent({ name: 'ElSelect' })
    select.vm.$emit('update:modelValue', 'S2')
    select.vm.$emit('update:modelValue', 'S404')
    select.vm.$emit('update:modelValue', '')
    expect(wrapper.emitted('update:modelValue')).toEqual([['S2'], ['']])
    expect(wrapper.emitted('change')).toEqual([['S2'], ['']])
  })

  it('names a set value without being opened, even when disabled', async () => {
    const { directory, station } = makeDirectory()
    const wrapper = mount(EntitySelect, {
      props: { modelValue: 'S9', disabled: true },
      global: { provide: { [ENTITY_DIRECTORY_KEY as symbol]: directory } },
    })
    await flushPromises()
    expect(station).toHaveBeenCalledTimes(1)
    const labels = wrapper.findAllComponents({ name: 'ElOption' }).map((o) => o.props('label'))
    expect(labels).toEqual(['九号站'])
  })

  it('registers both components globally with the directory', () => {
    const app = createApp({})
    registerEntityComponents(app, makeDirectory().directory)
    expect(app.component('EntityNameCode')).toBe(EntityNameCode)
    expect(app.component('EntitySelect')).toBe(EntitySelect)
  })
})
