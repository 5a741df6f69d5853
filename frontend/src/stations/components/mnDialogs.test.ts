import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { defineComponent, h } from 'vue'

const api = vi.hoisted(() => ({
  assignmentOptions: vi.fn(),
  assignMn: vi.fn(),
  createBinding: vi.fn(),
  updateBinding: vi.fn(),
}))
vi.mock('../api', () => api)

import MnAssignmentDialog from './MnAssignmentDialog.vue'
import MnFormDialog from './MnFormDialog.vue'

const EntitySelectStub = defineComponent({ props: ['modelValue'], setup: () => () => h('span', { class: 'entity-select-stub' }) })

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

const scope = (mn: string, orgName: string) => ({
  mnNumber: mn,
  version: 3,
  options: [{ orgCode: 'E-' + mn, orgName, stationCode: 'S-' + mn, stationName: '站' + mn }],
})

const mounted: VueWrapper[] = []
afterEach(() => {
  mounted.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
  vi.clearAllMocks()
})

const dialogText = () => document.body.querySelector('.el-dialog')?.textContent ?? ''

describe('MnAssignmentDialog', () => {
  it('shows only the options of the last of two quick openings', async () => {
    const first = deferred<unknown>()
    const second = deferred<unknown>()
    api.assignmentOptions.mockImplementation((mn: string) => (mn === 'M1' ? first.promise : second.promise))
    const w = mount(MnAssignmentDialog, { props: { modelValue: true, mnNumber: 'M1' }, attachTo: document.body })
    mounted.push(w)
    await w.setProps({ mnNumber: 'M2' })
    second.resolve(scope('M2', '乙公司'))
    await flushPromises()
    first.resolve(scope('M1', '甲公司'))
    await flushPromises()
    const text = dialogText()
    expect(text).toContain('MN：M2')
    expect(text).toContain('乙公司')
    expect(text).not.toContain('甲公司')
  })

  it('refuses an answer for another MN', async () => {
    api.assignmentOptions.mockResolvedValue(scope('OTHER', '甲公司'))
    mounted.push(mount(MnAssignmentDialog, { props: { modelValue: true, mnNumber: 'M1' }, attachTo: document.body }))
    await flushPromises()
    expect(dialogText()).toContain('MN 状态已变化，请重新加载')
  })

  it('cannot be cancelled while the assignment is sent, and offers a reload after a failure', async () => {
    api.assignmentOptions.mockResolvedValue({ ...scope('M1', '甲公司'), enterpriseCode: 'E-M1' })
    const sending = deferred<unknown>()
    api.assignMn.mockReturnValue(sending.promise)
    const w = mount(MnAssignmentDialog, { props: { modelValue: true, mnNumber: 'M1' }, attachTo: document.body })
    mounted.push(w)
    await flushPromises()
    // choose the station
    ;(document.body.querySelectorAll('.el-select')[1] as HTMLElement).click()
    await flushPromises()
    const option = [...document.body.querySelectorAll('.el-select-dropdown__item')].find((li) => li.textContent?.includes('站M1')) as HTMLElement
    option.click()
    await flushPromises()
    const button = (label: string) => [...document.body.querySelectorAll('.el-dialog button')].find((b) => b.textContent?.trim() === label) as HTMLButtonElement
    expect(document.body.querySelector('.el-dialog__headerbtn')).not.toBeNull()
    expect(button('取消').disabled).toBe(false)
    button('确认分配').click()
    await flushPromises()
    expect(api.assignMn).toHaveBeenCalledWith('M1', 'S-M1', 3)
    expect(button('取消').disabled).toBe(true)
    expect(document.body.querySelector('.el-dialog__headerbtn')).toBeNull()
    sending.reject(new Error('站点服务关系已失效'))
    await flushPromises()
    expect(dialogText()).toContain('站点服务关系已失效')
    expect(button('重新加载')).toBeTruthy()
    expect(button('确认分配').disabled).toBe(true)
    expect(w.emitted('assigned')).toBeUndefined()
  })
})

describe('MnFormDialog', () => {
  it('sends an edit under the MN the row had before, without the stored password', async () => {
    api.updateBinding.mockResolvedValue({ code: 200 })
    const row = { mnNumber: 'OLD1', stationCode: '', stationName: '', accessPassword: 'secret', tcpPort: 9000 }
    const w = mount(MnFormDialog, {
      props: { modelValue: true, row, stations: [], enterprises: [], isAdmin: false },
      attachTo: document.body,
      global: { components: { EntitySelect: EntitySelectStub } },
    })
    mounted.push(w)
    await flushPromises()
    const input = document.body.querySelector('input[placeholder="请输入MN号"]') as HTMLInputElement
    expect(input.value).toBe('OLD1')
    expect((document.body.querySelector('input[type="password"]') as HTMLInputElement).value).toBe('')
    input.value = 'NEW1'
    input.dispatchEvent(new Event('input'))
    await flushPromises()
    const ok = [...document.body.querySelectorAll('.el-dialog__footer button')].find((b) => b.textContent?.trim() === '确定') as HTMLElement
    ok.click()
    await flushPromises()
    expect(api.updateBinding).toHaveBeenCalledTimes(1)
    const [path, body] = api.updateBinding.mock.calls[0]
    expect(path).toBe('OLD1')
    expect(body).toMatchObject({ mnNumber: 'NEW1', accessPassword: '', tcpPort: 9000, dataFormat: 'HJ212' })
    expect(w.emitted('saved')).toHaveLength(1)
  })
})
