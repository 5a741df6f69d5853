// The open entry of a plant: local keeping, cloud drafts with their receipts and conflicts,
// turning the entry into a record, and the record actions.
import { computed, ref, shallowRef, watch, type Ref } from 'vue'
import { currentServerStamp } from '@/desktop'
import { formatBeijingIso, parseBeijingTime } from '@/shared/beijingTime'
import { isRefusal, type RefusalTable } from '@/shared/ledgerWrite'
import { presenceTracker } from '@/shared/presence'
import { CLIENT_REALM } from '@/shell/identity'
import { useUserStore } from '@/session/userStore'
import { treatmentApi, type TreatmentRecord } from '../api'
import { draftPayload, draftToSend, type CorrectionState } from '../draftPayload'
import { newUuid, type Entry, type EntryItem } from '../entry'
import { validateEntry } from '../entryValidation'
import { newItem } from '../itemDefaults'
import { forgetEntry, keepEntry, keepStorageKey, parseKeepList, type KeptEntry } from '../keepList'
import { actionReceiptMatches, canonical, checkCloudDraft, commitReceiptMatches, draftReceiptMatches, type EntryDraft } from '../receipts'
import { REASON_ACTIONS, type RecordAction } from '../recordActions'
import { WINDOW_KINDS, type Kind } from '../vocabulary'

/** Answers with which the treatment service refuses a write: nothing was saved. */
export const TREATMENT_REFUSALS: RefusalTable = { codes: [400, 401, 403, 404, 405, 409, 413, 422, 700, 701, 702, 703, 1107, 1108] }

export const MESSAGES = {
  draftUnconfirmed: '上次草稿保存结果待核对，请先读取云端核对，勿覆盖另一客户端内容',
  draftPresence: '请在本站打卡后保存云端填写草稿；未联网内容可暂存在本机',
  draftReceipt: '草稿保存回执不匹配，请保留本机内容并重新读取核对',
  draftSaved: '填写草稿已保存，可在本账号其他客户端继续；尚未进入正式台账',
  draftMissing: '尚未发现已保存草稿，当前输入保留，可重试暂存',
  draftCommitted: '上次转正式台账已经成功，已读取正式版本；请核对后确认',
  draftChanged: '云端草稿状态已改变，请核对班次工作台',
  conflict: (v: number) => `云端版本 ${v} 与当前版本冲突，未覆盖任何一方。`,
  entryPresence: '请在本站打卡后填写台账',
  noProcess: '请先配置并发布生效工艺；未完成内容可暂存填写草稿',
  oneWorkflowItem: '工单事项只允许关联一条对应对象明细，请分别建账',
  correctionReason: '请填写更正原因',
  changedWhileSaving: '保存期间填写内容已变化，当前输入已保留，请核对后重新转正式台账',
  commitReceipt: '转正式台账回执不完整，请读取云端草稿核对，勿重复创建',
  commitUnconfirmed: '；提交结果待核对，请点击核对上次结果，当前内容已保留',
  committed: '已保存，请确认完整后提交审核',
  actionReceipt: '操作回执与原记录不一致，请重新读取核对，勿重复操作',
  actionDone: '操作已完成',
  reasonNeeded: '请填写作废/撤回原因',
  writeUnconfirmed: '上次写入的结果尚未确认，已暂停再次写入。',
  requestFailed: '请求失败，请重试',
  storageFailed: '本机暂存失败，请保持页面打开并保存到云端',
  keepFull: '本机暂存已满且均为结果待核对的内容，本次修改未能暂存，请先核对并保存已暂存的内容',
  keepDropped: (date: string) => `本机暂存已满，已移除最早一份已确认结果的暂存（${date}）`,
  outsideWindow: '所选为历史或其他班次窗口，请选择真实测量/交接时间；未按当前时间代填历史事实',
  discardQuestion: '撤销这份填写草稿？已归档台账不会受影响。',
}

const failureText = (e: unknown) => (e instanceof Error && e.message ? e.message : MESSAGES.requestFailed)

export interface EntryOptions {
  stationCode: Ref<string>
  processVersionId: Ref<number | string | null>
  now?: () => number
  storage?: Storage
}

export function useTreatmentEntry(opts: EntryOptions) {
  const now = opts.now ?? (() => Date.now())
  const storage = opts.storage ?? window.localStorage
  const user = useUserStore()

  const entry = ref<Entry | null>(null)
  const draft = shallowRef<EntryDraft | null>(null)
  const correction = ref<CorrectionState | null>(null)
  const businessDate = ref('')
  /** the record the entry was opened from, when any */
  const opened = shallowRef<TreatmentRecord | null>(null)
  const readOnly = ref(false)
  const uncertainDraft = shallowRef<{ version: number; payload: Entry; clientDraftId: string } | null>(null)
  const uncertainCommit = ref(false)
  const commitRequestId = ref('')
  const uncertainAction = shallowRef<{ id: number; version: number } | null>(null)
  const conflict = shallowRef<EntryDraft | null>(null)
  const error = ref('')
  const notice = ref('')
  const busy = ref(false)
  /** the entry as last saved (cloud draft or record), to tell unsaved changes */
  const savedText = ref('')
  const kept = ref<KeptEntry[]>([])

  const dirty = computed(() => !!entry.value && !readOnly.value && canonical(entry.value) !== savedText.value)
  const unsettled = computed(() => dirty.value || !!uncertainDraft.value || uncertainCommit.value || !!uncertainAction.value)

  // ---- local keeping

  function storageKey(): string {
    const info = user.info ?? {}
    return keepStorageKey({
      realm: CLIENT_REALM, serverStamp: currentServerStamp() ?? '', platformCode: String(info.platformCode ?? ''), orgCode: String(info.orgCode ?? ''),
      userCode: String(info.userCode ?? ''), stationCode: opts.stationCode.value,
    })
  }

  function loadKept(): void {
    try {
      kept.value = parseKeepList(storage.getItem(storageKey()))
    } catch {
      kept.value = []
    }
  }

  /** Stores the open entry; false when it could not be kept. */
  function keep(): boolean {
    const e = entry.value
    if (!e || readOnly.value) return true
    const object: KeptEntry = {
      key: e.requestId, savedAt: now(), payload: JSON.parse(JSON.stringify(e)), draft: draft.value, correction: correction.value, reason: correction.value?.reason ?? '',
      originals: correction.value?.originals ?? null, uncertainCommit: uncertainCommit.value, uncertainDraft: !!uncertainDraft.value,
      commitRequestId: commitRequestId.value, businessDate: businessDate.value, shiftCode: e.shiftCode,
    }
    try {
      const current = parseKeepList(storage.getItem(storageKey()))
      const result = keepEntry(current, object)
      if (!result.ok) {
        error.value = MESSAGES.keepFull
        return false
      }
      storage.setItem(storageKey(), JSON.stringify(result.list))
      kept.value = result.list
      if (result.dropped) notice.value = MESSAGES.keepDropped(result.dropped.businessDate || new Date(result.dropped.savedAt).toISOString())
      return true
    } catch {
      error.value = MESSAGES.storageFailed
      return false
    }
  }

  function forget(key: string): void {
    try {
      const list = forgetEntry(parseKeepList(storage.getItem(storageKey())), key)
      storage.setItem(storageKey(), JSON.stringify(list))
      kept.value = list
    } catch {
      error.value = MESSAGES.storageFailed
    }
  }

  watch(entry, () => {
    if (dirty.value || uncertainDraft.value || uncertainCommit.value) keep()
  }, { deep: true })

  // ---- opening

  function reset(): void {
    entry.value = null
    draft.value = null
    correction.value = null
    opened.value = null
    readOnly.value = false
    uncertainDraft.value = null
    uncertainCommit.value = false
    commitRequestId.value = ''
    uncertainAction.value = null
    conflict.value = null
    error.value = ''
    notice.value = ''
    savedText.value = ''
  }

  function startEntry(kind: Kind, shift: { shiftCode: string; windowStart: string | null; windowEnd: string | null; businessDate: string }, link: Partial<Entry> = {}): void {
    reset()
    const observedAt = formatBeijingIso(now())
    // the editor holds every time in one form, whatever form the server wrote it in
    const asIso = (t: string | null) => {
      const ms = parseBeijingTime(t)
      return ms === null ? '' : formatBeijingIso(ms)
    }
    const e: Entry = {
      version: 0, kind, stationCode: opts.stationCode.value, shiftCode: shift.shiftCode, observedAt, windowStart: asIso(shift.windowStart), windowEnd: asIso(shift.windowEnd),
      remarks: '', attachments: [], items: [], requestId: newUuid(), processVersionId: opts.processVersionId.value, workflowId: null, workflowItemId: null,
      pendingEvidenceRefs: [], evidenceReplacement: null, ...link,
    }
    businessDate.value = shift.businessDate
    const start = parseBeijingTime(e.windowStart)
    const end = parseBeijingTime(e.windowEnd)
    if (WINDOW_KINDS.includes(kind) && start !== null && end !== null) {
      const at = parseBeijingTime(e.observedAt)!
      if (at < start || at > end) {
        e.observedAt = ''
        for (const item of e.items) if (item.id == null) item.observedAt = ''
        notice.value = MESSAGES.outsideWindow
      }
    }
    entry.value = e
    savedText.value = ''
  }

  function addItem(): EntryItem | null {
    const e = entry.value
    if (!e || readOnly.value) return null
    const item = newItem(e.kind as Kind, e.observedAt, e.stationCode)
    e.items.push(item)
    return item
  }

  function openDraft(d: EntryDraft): void {
    reset()
    draft.value = d
    entry.value = JSON.parse(JSON.stringify(d.payload))
    businessDate.value = d.businessDate
    savedText.value = canonical(entry.value)
  }

  function openRecord(r: TreatmentRecord, forEditing: boolean): void {
    reset()
    opened.value = r
    entry.value = JSON.parse(JSON.stringify(r))
    businessDate.value = r.entryBusinessDate ?? ''
    readOnly.value = !(forEditing && ['DRAFT', 'REJECTED', 'WITHDRAWN'].includes(r.ledgerStatus) && !r.confirmedBy)
    savedText.value = canonical(entry.value)
  }

  function restoreKept(k: KeptEntry): void {
    reset()
    entry.value = JSON.parse(JSON.stringify(k.payload))
    draft.value = (k.draft as EntryDraft | null) ?? null
    correction.value = (k.correction as CorrectionState | null) ?? null
    businessDate.value = k.businessDate
    uncertainCommit.value = k.uncertainCommit
    commitRequestId.value = k.commitRequestId
    if (k.uncertainDraft) {
      const d = draft.value
      uncertainDraft.value = { version: d?.version ?? 0, payload: draftPayload(entry.value!, correction.value), clientDraftId: d?.clientDraftId ?? '' }
    }
    savedText.value = ''
  }

  /** Turns an archived record into a correction draft. */
  function startCorrection(r: TreatmentRecord): void {
    reset()
    const items = r.items.map((i) => ({ ...i, originalItemId: i.id ?? null, correctionAction: 'KEEP' as const, correctionReason: '' }))
    entry.value = { ...JSON.parse(JSON.stringify(r)), requestId: newUuid(), correctionOf: r.id, correctionReason: '', items }
    correction.value = { reason: '', originals: JSON.parse(JSON.stringify(r.items)) }
    opened.value = r
    businessDate.value = r.entryBusinessDate ?? ''
  }

  function setCorrectionAction(item: EntryItem, action: 'KEEP' | 'OMIT' | 'MANUAL_REPLACE'): void {
    const original = correction.value?.originals.find((o) => String(o.id) === String(item.originalItemId))
    if (!original) return
    if (action === 'MANUAL_REPLACE') {
      Object.assign(item, { sourceType: 'MANUAL', qualityFlag: 'UNKNOWN', observedAt: formatBeijingIso(now()), value: null, details: { ...item.details, method: '' }, correctionAction: action })
    } else {
      Object.assign(item, JSON.parse(JSON.stringify(original)), { originalItemId: original.id, correctionAction: action, correctionReason: item.correctionReason ?? '' })
    }
  }

  // ---- cloud drafts

  async function present(message: string): Promise<boolean> {
    await presenceTracker.refresh()
    if (presenceTracker.mayWrite(opts.stationCode.value)) return true
    error.value = message
    return false
  }

  /** Saves the entry as a cloud draft; true when the answer confirmed it. */
  async function saveDraft(): Promise<boolean> {
    const e = entry.value
    if (!e || readOnly.value) return false
    error.value = ''
    if (uncertainDraft.value) {
      error.value = MESSAGES.draftUnconfirmed
      return false
    }
    if (!(await present(MESSAGES.draftPresence))) return false
    const payload = draftPayload(e, correction.value)
    const base = correction.value && opened.value ? { id: opened.value.id, version: opened.value.version } : null
    const sent = draftToSend(draft.value, e, payload, businessDate.value, newUuid, base)
    const sentText = canonical(e)
    uncertainDraft.value = { version: sent.version, payload, clientDraftId: sent.clientDraftId }
    keep()
    const sc = opts.stationCode.value
    try {
      const { id, committedRecordId: _c, ...body } = sent
      const answer = id == null ? await treatmentApi.createDraft(sc, body) : await treatmentApi.updateDraft(sc, id, body, sent.version)
      if (!draftReceiptMatches(sent, answer, sc)) {
        error.value = MESSAGES.draftReceipt
        return false
      }
      draft.value = answer
      uncertainDraft.value = null
      savedText.value = sentText
      notice.value = MESSAGES.draftSaved
      if (canonical(e) === sentText) forget(e.requestId)
      return true
    } catch (err) {
      if (!isRefusal(err, TREATMENT_REFUSALS)) {
        error.value = failureText(err) + '；' + MESSAGES.writeUnconfirmed
        return false
      }
      if ((err as { status?: number; code?: number }).status === 409 || (err as { code?: number }).code === 409) {
        // another client saved first: read what the cloud holds now
        await checkDraft()
        return false
      }
      uncertainDraft.value = null
      keep()
      error.value = failureText(err)
      return false
    }
  }

  /** Reads the cloud draft back after a save whose outcome is unknown or was refused as stale. */
  async function checkDraft(): Promise<void> {
    const e = entry.value
    if (!e) return
    const sc = opts.stationCode.value
    const pending = uncertainDraft.value ?? { version: draft.value?.version ?? 0, payload: draftPayload(e, correction.value), clientDraftId: draft.value?.clientDraftId ?? '' }
    let cloud: EntryDraft | null = null
    try {
      if (draft.value?.id != null) cloud = await treatmentApi.draft(sc, draft.value.id)
      else cloud = (await treatmentApi.drafts(sc)).find((d) => d.clientDraftId === pending.clientDraftId) ?? null
    } catch (err) {
      if ((err as { status?: number }).status !== 404) {
        error.value = failureText(err)
        return
      }
    }
    const result = checkCloudDraft(cloud, pending.version, pending.payload)
    switch (result.kind) {
      case 'missing':
      case 'unchanged':
        if (result.kind === 'unchanged') draft.value = result.draft
        uncertainDraft.value = null
        keep()
        notice.value = MESSAGES.draftMissing
        break
      case 'saved':
        draft.value = result.draft
        uncertainDraft.value = null
        savedText.value = canonical(e)
        forget(e.requestId)
        notice.value = MESSAGES.draftSaved
        break
      case 'committed': {
        uncertainDraft.value = null
        if (result.recordId != null) {
          const r = await treatmentApi.record(sc, result.recordId)
          forget(e.requestId)
          openRecord(r, true)
        }
        notice.value = MESSAGES.draftCommitted
        break
      }
      case 'conflict':
        conflict.value = result.draft
        keep()
        error.value = MESSAGES.conflict(result.draft.version)
        break
      case 'changed':
        error.value = MESSAGES.draftChanged
        break
    }
  }

  /** Conflict: load the cloud version; the local changes stay in the keep-list as their own entry. */
  function adoptCloud(): void {
    const cloud = conflict.value
    const e = entry.value
    if (!cloud || !e) return
    const localCopy: Entry = { ...JSON.parse(JSON.stringify(e)), requestId: newUuid() }
    draft.value = null
    entry.value = localCopy
    uncertainDraft.value = null
    keep()
    openDraft(cloud)
  }

  /** Conflict: keep the current content as a new, separate draft. */
  function keepAsCopy(): void {
    const e = entry.value
    if (!e) return
    forget(e.requestId)
    conflict.value = null
    draft.value = null
    uncertainDraft.value = null
    e.requestId = newUuid()
    error.value = ''
    savedText.value = ''
    keep()
  }

  async function discardDraft(d: EntryDraft): Promise<boolean> {
    if (!(await present(MESSAGES.draftPresence))) return false
    try {
      await treatmentApi.discardDraft(opts.stationCode.value, d.id!, d.version)
      if (draft.value?.id === d.id) {
        if (entry.value) forget(entry.value.requestId)
        reset()
      }
      return true
    } catch (err) {
      error.value = failureText(err)
      return false
    }
  }

  // ---- turning the entry into a record

  async function commit(): Promise<TreatmentRecord | null> {
    const e = entry.value
    if (!e || readOnly.value || busy.value) return null
    busy.value = true
    error.value = ''
    try {
      if (!(await present(MESSAGES.entryPresence))) return null
      const message = validateEntry(e, now())
      if (message) {
        error.value = message
        return null
      }
      if (e.processVersionId == null) e.processVersionId = opts.processVersionId.value
      if (e.processVersionId == null) {
        error.value = MESSAGES.noProcess
        return null
      }
      if (e.workflowId != null && e.items.length + e.pendingEvidenceRefs.length !== 1) {
        error.value = MESSAGES.oneWorkflowItem
        return null
      }
      if (correction.value && !correction.value.reason.trim()) {
        error.value = MESSAGES.correctionReason
        return null
      }
      if (!uncertainCommit.value) {
        const before = canonical(e)
        if (!(await saveDraft())) return null
        if (canonical(entry.value) !== before) {
          error.value = MESSAGES.changedWhileSaving
          return null
        }
        commitRequestId.value ||= newUuid()
      }
      const d = draft.value!
      uncertainCommit.value = true
      keep()
      const sc = opts.stationCode.value
      let answer: unknown
      try {
        answer = await treatmentApi.commitDraft(sc, d.id!, d.version, commitRequestId.value)
      } catch (err) {
        if (isRefusal(err, TREATMENT_REFUSALS)) {
          uncertainCommit.value = false
          commitRequestId.value = ''
          keep()
          error.value = failureText(err)
        } else error.value = failureText(err) + MESSAGES.commitUnconfirmed
        return null
      }
      const editingId = !correction.value && opened.value ? opened.value.id : null
      if (!commitReceiptMatches(answer, { stationCode: sc, kind: String(e.kind), editingId })) {
        error.value = MESSAGES.commitReceipt + MESSAGES.commitUnconfirmed
        return null
      }
      const record = (answer as { record: TreatmentRecord }).record
      forget(e.requestId)
      openRecord(record, true)
      notice.value = MESSAGES.committed
      return record
    } finally {
      busy.value = false
    }
  }

  // ---- record actions

  async function act(r: TreatmentRecord, action: Exclude<RecordAction, 'correct'>, reason = ''): Promise<TreatmentRecord | null> {
    error.value = ''
    if (uncertainAction.value) {
      error.value = MESSAGES.writeUnconfirmed
      return null
    }
    if (!(await present(MESSAGES.entryPresence))) return null
    if (REASON_ACTIONS.includes(action) && !reason.trim()) {
      error.value = MESSAGES.reasonNeeded
      return null
    }
    let target = r
    if (action === 'confirm' && entry.value && opened.value?.id === r.id && (dirty.value || draft.value)) {
      const saved = await commit()
      if (!saved) return null
      target = saved
    }
    const sc = opts.stationCode.value
    uncertainAction.value = { id: target.id, version: target.version }
    let answer: unknown
    try {
      answer = await treatmentApi.recordAction(sc, target.id, action, target.version, reason)
    } catch (err) {
      if (isRefusal(err, TREATMENT_REFUSALS)) uncertainAction.value = null
      error.value = failureText(err) + (uncertainAction.value ? '；' + MESSAGES.writeUnconfirmed : '')
      return null
    }
    if (!actionReceiptMatches(answer, target, sc)) {
      error.value = MESSAGES.actionReceipt
      return null
    }
    uncertainAction.value = null
    let result = answer as TreatmentRecord
    if (action === 'submit' || action === 'void') result = await treatmentApi.record(sc, target.id)
    if (opened.value?.id === result.id) openRecord(result, true)
    notice.value = MESSAGES.actionDone
    return result
  }

  /** Reads the record of an action whose outcome is unknown, and lets writes go on. */
  async function checkAction(): Promise<TreatmentRecord | null> {
    const pending = uncertainAction.value
    if (!pending) return null
    try {
      const r = await treatmentApi.record(opts.stationCode.value, pending.id)
      uncertainAction.value = null
      if (opened.value?.id === r.id) openRecord(r, true)
      notice.value = r.version > pending.version ? MESSAGES.actionDone : MESSAGES.draftMissing
      return r
    } catch (err) {
      error.value = failureText(err)
      return null
    }
  }

  return {
    entry, draft, correction, businessDate, opened, readOnly, conflict, error, notice, busy, kept, dirty, unsettled,
    uncertainDraft, uncertainCommit, uncertainAction,
    loadKept, keep, forget, reset, startEntry, addItem, openDraft, openRecord, restoreKept, startCorrection, setCorrectionAction,
    saveDraft, checkDraft, adoptCloud, keepAsCopy, discardDraft, commit, act, checkAction,
  }
}

export type TreatmentEntry = ReturnType<typeof useTreatmentEntry>
