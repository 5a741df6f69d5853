// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { HttpError } from '@/http/HttpError'

const api = vi.hoisted(() => ({
  createDraft: vi.fn(), updateDraft: vi.fn(), draft: vi.fn(), drafts: vi.fn(), commitDraft: vi.fn(), record: vi.fn(), recordAction: vi.fn(), discardDraft: vi.fn(),
}))
const presence = vi.hoisted(() => ({ mayWrite: vi.fn(() => true), refresh: vi.fn(async () => {}) }))
vi.mock('../api', () => ({ treatmentApi: api }))
vi.mock('@/shared/presence', () => ({ presenceTracker: presence }))
vi.mock('@/desktop', () => ({ currentServerStamp: () => 'stamp' }))

import { useTreatmentEntry } from './use-treatment-entry'

const NOW = Date.parse('2026-12-15T06:00:00Z')
const failure = (status: number, code = status) => new HttpError('refused', { code, status, errorCode: 'X', kind: status >= 500 ? 'server' : 'business' } as never)

function setup() {
  const editor = useTreatmentEntry({ stationCode: ref('ST-1'), processVersionId: ref(1), now: () => NOW, storage: window.localStorage })
  editor.startEntry('DOSING', { shiftCode: 'A', windowStart: null, windowEnd: null, businessDate: '2026-12-15' })
  const item = editor.addItem()!
  Object.assign(item, { targetCode: 'U1', value: 3, unit: 'kg', details: { chemicalName: 'PAC' } })
  return editor
}

const echo = (version: number) => (_sc: string, body: Record<string, unknown>) => Promise.resolve({ ...body, id: 5, version, status: 'ACTIVE', committedRecordId: null })

beforeEach(() => {
  setActivePinia(createPinia())
  window.localStorage.clear()
  for (const f of Object.values(api)) f.mockReset()
  presence.mayWrite.mockReturnValue(true)
})

describe('cloud drafts', () => {
  it('a confirmed save links the draft and leaves nothing kept', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(1))
    expect(await editor.saveDraft()).toBe(true)
    expect(editor.draft.value?.id).toBe(5)
    expect(editor.kept.value).toEqual([])
    expect(editor.notice.value).toBe('填写草稿已保存，可在本账号其他客户端继续；尚未进入正式台账')
  })

  it('a receipt one version short is not taken as saved and blocks the next save', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(2))
    expect(await editor.saveDraft()).toBe(false)
    expect(editor.error.value).toBe('草稿保存回执不匹配，请保留本机内容并重新读取核对')
    expect(await editor.saveDraft()).toBe(false)
    expect(editor.error.value).toBe('上次草稿保存结果待核对，请先读取云端核对，勿覆盖另一客户端内容')
    expect(api.createDraft).toHaveBeenCalledTimes(1)
    expect(editor.kept.value[0].uncertainDraft).toBe(true)
  })

  it('a stale save shows the cloud version and overwrites neither; keeping a copy saves a new draft', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(1))
    await editor.saveDraft()
    editor.entry.value!.remarks = 'mine'
    api.updateDraft.mockRejectedValue(failure(409))
    const theirs = { ...editor.draft.value!, version: 2, payload: { ...editor.draft.value!.payload, remarks: 'theirs' } }
    api.draft.mockResolvedValue(theirs)
    expect(await editor.saveDraft()).toBe(false)
    expect(editor.conflict.value?.version).toBe(2)
    expect(editor.error.value).toBe('云端版本 2 与当前版本冲突，未覆盖任何一方。')
    expect(editor.entry.value!.remarks).toBe('mine')
    const oldRequest = editor.entry.value!.requestId
    editor.keepAsCopy()
    api.createDraft.mockImplementation((_sc: string, body: Record<string, unknown>) => Promise.resolve({ ...body, id: 6, version: 1, status: 'ACTIVE', committedRecordId: null }))
    expect(await editor.saveDraft()).toBe(true)
    const sent = api.createDraft.mock.calls.at(-1)![1]
    expect(sent.version).toBe(0)
    expect(sent.payload.remarks).toBe('mine')
    expect(sent.payload.requestId).not.toBe(oldRequest)
    expect(api.updateDraft).toHaveBeenCalledTimes(1)
  })

  it('adopting the cloud version keeps the local changes as their own kept entry', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(1))
    await editor.saveDraft()
    editor.entry.value!.remarks = 'mine'
    api.updateDraft.mockRejectedValue(failure(409))
    api.draft.mockResolvedValue({ ...editor.draft.value!, version: 2, payload: { ...editor.draft.value!.payload, remarks: 'theirs' } })
    await editor.saveDraft()
    editor.adoptCloud()
    expect(editor.entry.value!.remarks).toBe('theirs')
    expect(editor.draft.value!.version).toBe(2)
    expect(editor.kept.value.map((k) => (k.payload as { remarks: string }).remarks)).toContain('mine')
  })

  it('a save without presence is refused before it goes out', async () => {
    const editor = setup()
    presence.mayWrite.mockReturnValue(false)
    expect(await editor.saveDraft()).toBe(false)
    expect(editor.error.value).toBe('请在本站打卡后保存云端填写草稿；未联网内容可暂存在本机')
    expect(api.createDraft).not.toHaveBeenCalled()
  })
})

describe('commit', () => {
  const record = { id: 11, version: 1, stationCode: 'ST-1', kind: 'DOSING', ledgerStatus: 'DRAFT', items: [], entryBusinessDate: '2026-12-15' }

  it('a lost commit answer is retried with the same request id and no second draft save', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(1))
    api.commitDraft.mockRejectedValueOnce(failure(502))
    expect(await editor.commit()).toBe(null)
    expect(editor.error.value).toMatch(/；提交结果待核对，请点击核对上次结果，当前内容已保留$/)
    expect(editor.uncertainCommit.value).toBe(true)
    api.commitDraft.mockResolvedValueOnce({ record, draft: { status: 'COMMITTED' } })
    expect(await editor.commit()).toMatchObject({ id: 11 })
    expect(api.commitDraft.mock.calls[0][3]).toBe(api.commitDraft.mock.calls[1][3])
    expect(api.createDraft).toHaveBeenCalledTimes(1)
    expect(editor.notice.value).toBe('已保存，请确认完整后提交审核')
    expect(editor.kept.value).toEqual([])
  })

  it('refuses an invalid entry before anything is sent', async () => {
    const editor = setup()
    editor.entry.value!.items[0].unit = ''
    expect(await editor.commit()).toBe(null)
    expect(editor.error.value).toBe('第 1 条：请填写单位')
    expect(api.createDraft).not.toHaveBeenCalled()
  })

  it('a work order entry needs exactly one item', async () => {
    const editor = setup()
    editor.entry.value!.workflowId = 4
    const second = editor.addItem()!
    Object.assign(second, { targetCode: 'U2', value: 1, unit: 'kg', details: { chemicalName: 'PAM' } })
    expect(await editor.commit()).toBe(null)
    expect(editor.error.value).toBe('工单事项只允许关联一条对应对象明细，请分别建账')
  })

  it('an incomplete commit receipt is not taken as a record', async () => {
    const editor = setup()
    api.createDraft.mockImplementation(echo(1))
    api.commitDraft.mockResolvedValue({ record: { ...record, stationCode: 'ST-2' }, draft: { status: 'COMMITTED' } })
    expect(await editor.commit()).toBe(null)
    expect(editor.error.value).toBe('转正式台账回执不完整，请读取云端草稿核对，勿重复创建；提交结果待核对，请点击核对上次结果，当前内容已保留')
    expect(editor.opened.value).toBe(null)
  })
})
