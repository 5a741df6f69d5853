// Quick commands: parameters, cascading select fields, stations and the answers of sent frames.
import type { Tone } from './flags'
import { formatBeijing, parseBeijingTime } from '@/shared/beijingTime'

export interface CommandOption {
  value: string
  label: string
  group?: string
  scope?: string
}

export interface CommandField {
  key: string
  label: string
  type: 'datetime' | 'select' | 'number' | string
  required?: boolean
  unit?: string
  dependsOn?: string
  options?: CommandOption[]
}

export interface Command {
  id: string
  name: string
  cn: string
  category?: string
  confirm?: string
  fields?: CommandField[]
}

export interface CommandAck {
  status?: string
  qnRtn?: number | string | null
  exeRtn?: number | string | null
  dataStatus?: string
  dataCount?: number
  expectsData?: boolean
  persistedRowCount?: number
  dataCp?: string
  dataRaw?: string[]
}

export interface CommandResult {
  mnNumber: string
  sent: boolean
  online: boolean
  error?: string
  qn?: string
  frame?: string
  ack?: CommandAck
}

export function categoryTag(category: unknown): { label: string; tone: Tone | 'primary' } {
  if (category === 'control') return { label: '控制', tone: 'danger' }
  if (category === 'sync') return { label: '同步', tone: 'primary' }
  return { label: '间隔', tone: 'info' }
}

export function parameterHint(command: Command): string {
  if (command.fields?.length) return ''
  return command.category === 'data-fetch' ? '不填时间则默认取最近时段' : '此指令无须参数'
}

const isEmpty = (v: unknown) => v === undefined || v === null || (typeof v === 'string' && v.trim() === '')

/** The parameters as sent: selects as chosen, numbers as text, date-times in HJ 212 form, empties left out. */
export function commandParams(command: Command, values: Record<string, unknown>): Record<string, string> {
  const out: Record<string, string> = {}
  for (const field of command.fields ?? []) {
    const value = values[field.key]
    if (isEmpty(value)) continue
    if (field.type === 'datetime') {
      // the picker's text is Beijing time, as are the station's clock and the parameter
      const ms = value instanceof Date ? value.getTime() : typeof value === 'number' ? value : parseBeijingTime(String(value))
      if (typeof ms === 'number' && Number.isFinite(ms)) out[field.key] = formatBeijing(ms).replace(/[- :]/g, '')
    } else {
      out[field.key] = String(value)
    }
  }
  return out
}

/** Options a select offers given the current values (cascade by the parent's scope). */
export function fieldOptions(command: Command, field: CommandField, values: Record<string, unknown>): CommandOption[] {
  const options = field.options ?? []
  if (!field.dependsOn) return options
  const parentValue = values[field.dependsOn]
  if (isEmpty(parentValue)) return options.filter((o) => o.scope === 'unit')
  const parent = command.fields?.find((f) => f.key === field.dependsOn)
  const scope = parent?.options?.find((o) => o.value === parentValue)?.scope ?? ''
  return options.filter((o) => (o.scope ?? '') === scope || o.scope === 'instrument')
}

export function dependentHint(values: Record<string, unknown>, field: CommandField): string {
  if (!field.dependsOn) return ''
  return isEmpty(values[field.dependsOn])
    ? '未选因子，仅可查整机信息（数采仪/采样器/站房等）；查仪器参数请先选因子'
    : '已选因子，仅可查该仪器参数与仪表状态'
}

export const CLEARED_DEPENDENTS = '已清空与当前因子不匹配的信息编码，请重新选择'

/** Clears dependent selects whose value is no longer offered; true when one was cleared. */
export function clearStaleDependents(command: Command, values: Record<string, unknown>, changedKey: string): boolean {
  let cleared = false
  for (const field of command.fields ?? []) {
    if (field.dependsOn !== changedKey || isEmpty(values[field.key])) continue
    if (!fieldOptions(command, field, values).some((o) => o.value === values[field.key])) {
      values[field.key] = ''
      cleared = true
    }
  }
  return cleared
}

export interface OptionGroup {
  label: string
  options: { value: string; label: string }[]
}

/** Grouped under "{group} ({count})" only when every option has a group; else flat with the unit. */
export function groupOptions(field: CommandField, options: CommandOption[]): { grouped: boolean; groups: OptionGroup[] } {
  if (options.length && options.every((o) => o.group)) {
    const groups = new Map<string, CommandOption[]>()
    for (const o of options) {
      if (!groups.has(o.group!)) groups.set(o.group!, [])
      groups.get(o.group!)!.push(o)
    }
    return {
      grouped: true,
      groups: [...groups.entries()].map(([g, list]) => ({ label: `${g} (${list.length})`, options: list.map((o) => ({ value: o.value, label: o.label })) })),
    }
  }
  const suffix = field.unit ? ` (${field.unit})` : ''
  return { grouped: false, groups: [{ label: '', options: options.map((o) => ({ value: o.value, label: o.label + suffix })) }] }
}

export interface CommandStation {
  mnNumber: string
  label: string
  protocolTag: string
  online: boolean
}

export function commandStations(rows: readonly Record<string, unknown>[]): CommandStation[] {
  const stations = rows
    .filter((r) => typeof r.mnNumber === 'string' && r.mnNumber)
    .map((r) => {
      const name = typeof r.stationName === 'string' ? r.stationName.trim() : ''
      // some servers write the version with a hyphen
      const version = String(r.protocolVersion ?? '').replace('-', '_')
      const protocolTag = version === 'HJ212_2025' ? '2025' : version === 'HJ212_2017' ? '2017' : ''
      return { mnNumber: r.mnNumber as string, label: name || (r.mnNumber as string), protocolTag, online: r.online === true }
    })
  return [...stations.filter((s) => s.online), ...stations.filter((s) => !s.online)]
}

export function resultStatus(r: CommandResult): { label: string; tone: Tone } {
  if (r.sent) return { label: '已下发', tone: 'success' }
  if (r.online) return { label: '失败', tone: 'danger' }
  return { label: '离线', tone: 'info' }
}

const present = (v: unknown) => v !== undefined && v !== null && v !== ''

export function answerText(r: CommandResult): { text: string; tone: Tone } {
  const ack = r.ack
  if (ack?.dataStatus === 'COMPLETED_EMPTY') return { text: '执行成功，未收到原始监测数据', tone: 'success' }
  if (ack?.dataStatus === 'COMPLETED_WITH_DATA') return { text: '执行成功，原始监测数据已入库', tone: 'success' }
  if (ack && present(ack.exeRtn)) {
    return String(ack.exeRtn) === '1' ? { text: '✓ 执行成功', tone: 'success' } : { text: `执行失败(${ack.exeRtn})`, tone: 'danger' }
  }
  if (ack && present(ack.qnRtn)) {
    return String(ack.qnRtn) === '1' ? { text: '设备已接收', tone: 'warning' } : { text: `拒绝(${ack.qnRtn})`, tone: 'danger' }
  }
  if (r.sent) return { text: '等待应答', tone: 'info' }
  return { text: '—', tone: 'info' }
}

export function receivedText(r: CommandResult): string {
  const ack = r.ack
  const parts: string[] = []
  if (ack && typeof ack.dataCount === 'number' && ack.dataCount > 0) parts.push(`${ack.dataCount} 帧`)
  if (ack?.expectsData) parts.push(`入库 ${typeof ack.persistedRowCount === 'number' ? ack.persistedRowCount : 0} 条`)
  return parts.join(' · ')
}

/** Sent results that still wait for their execution answer. */
export function awaitingAnswer(results: readonly CommandResult[]): CommandResult[] {
  return results.filter((r) => r.sent && !!r.qn && !present(r.ack?.exeRtn))
}

export function summaryText(summary: { sent?: number; offline?: number; total?: number } | null | undefined): string {
  if (!summary) return ''
  return ` 成功 ${summary.sent ?? 0} / 离线 ${summary.offline ?? 0} / 共 ${summary.total ?? 0}`
}

export interface PollerOptions {
  fetchStatus: (qn: string) => Promise<CommandAck | null | undefined>
  results: () => CommandResult[]
  onUpdate?: () => void
  intervalMs?: number
  limitMs?: number
  now?: () => number
  setTimer?: (fn: () => void, ms: number) => unknown
  clearTimer?: (handle: unknown) => void
}

/**
 * Reads the answer state of waiting frames every 2 seconds; stops when none waits, after
 * 30 seconds, or when stopped (a new execution or the page closing).
 */
export function createStatusPoller(options: PollerOptions) {
  const interval = options.intervalMs ?? 2000
  const limit = options.limitMs ?? 30_000
  const now = options.now ?? (() => Date.now())
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms))
  const clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>))
  let generation = 0
  let handle: unknown = null
  let startedAt = 0
  let running = false

  async function readOnce(list: CommandResult[], gen: number): Promise<void> {
    await Promise.all(
      list.map(async (r) => {
        try {
          const ack = await options.fetchStatus(r.qn!)
          if (gen !== generation) return
          if (ack && ack.status !== 'unknown') r.ack = ack
        } catch {
          // a failed read is tried again next round
        }
      }),
    )
    if (gen === generation) options.onUpdate?.()
  }

  function schedule(gen: number): void {
    handle = setTimer(async () => {
      handle = null
      if (gen !== generation) return
      const waiting = awaitingAnswer(options.results())
      if (!waiting.length || now() - startedAt >= limit) {
        running = false
        return
      }
      await readOnce(waiting, gen)
      if (gen !== generation) return
      if (!awaitingAnswer(options.results()).length || now() - startedAt >= limit) {
        running = false
        return
      }
      schedule(gen)
    }, interval)
  }

  return {
    start(): void {
      this.stop()
      generation += 1
      startedAt = now()
      running = true
      schedule(generation)
    },
    stop(): void {
      generation += 1
      running = false
      if (handle !== null) clearTimer(handle)
      handle = null
    },
    /** "刷新应答": every sent result once. */
    refreshAll(): Promise<void> {
      const gen = generation
      return readOnce(options.results().filter((r) => r.sent && r.qn), gen)
    },
    get running() {
      return running
    },
  }
}
