// The server-side CSV export: sources, the request the dialog sends and the job states.
import { normalizeFlag } from './flags'
import type { Tone } from './flags'

export const EXPORT_SOURCES: readonly { value: string; label: string }[] = Object.freeze([
  { value: 'REALTIME', label: '实时数据' },
  { value: 'MINUTE', label: '分钟数据' },
  { value: 'HOURLY', label: '小时数据' },
  { value: 'DAILY', label: '日数据' },
  { value: 'STATUS', label: '状态数据' },
  { value: 'CHECK', label: '核查数据' },
  { value: 'ORIGINAL', label: '原始监测（CN2013）' },
  { value: 'RAW', label: '原始报文' },
])

export const JOB_STATUS: Readonly<Record<string, { label: string; tone: Tone }>> = Object.freeze({
  RUNNING: { label: '生成中', tone: 'warning' },
  COMPLETED: { label: '已完成', tone: 'success' },
  FAILED: { label: '失败', tone: 'danger' },
  CANCELLED: { label: '已取消', tone: 'info' },
})

export interface ExportPreset {
  sources?: string[]
  mnNumbers?: string[]
  stationCode?: string
  commandNumber?: string
  factorCodes?: string[]
  flags?: string[]
  startTime?: string
  endTime?: string
}

export interface ExportForm {
  sources: string[]
  mnNumbers: string[]
  stationCode: string
  commandNumber: string
  factorCodes: string
  flags: string[]
  abnormalOnly: boolean
  allHistory: boolean
  startTime: string
  endTime: string
}

export function initialExportForm(preset: ExportPreset, defaultRange: [string, string]): ExportForm {
  return {
    sources: preset.sources?.length ? [...preset.sources] : ['REALTIME'],
    mnNumbers: [...(preset.mnNumbers ?? [])],
    stationCode: preset.stationCode ?? '',
    commandNumber: preset.commandNumber ?? '',
    factorCodes: (preset.factorCodes ?? []).join(','),
    flags: (preset.flags ?? []).map(normalizeFlag).filter(Boolean),
    abnormalOnly: false,
    allHistory: false,
    startTime: preset.startTime ?? defaultRange[0],
    endTime: preset.endTime ?? defaultRange[1],
  }
}

/** The command number field is offered only when raw messages are the sole source. */
export const onlyRaw = (form: Pick<ExportForm, 'sources'>) => form.sources.length === 1 && form.sources[0] === 'RAW'
export const includesRaw = (form: Pick<ExportForm, 'sources'>) => form.sources.includes('RAW')

export function splitCodes(text: string): string[] {
  return text.split(/[,，]/).map((s) => s.trim()).filter(Boolean)
}

/** The export request, or the message that stops it. Times compare as "YYYY-MM-DD HH:mm:ss" texts. */
export function exportRequest(form: ExportForm): { error: string } | { request: Record<string, unknown> } {
  if (!form.sources.length) return { error: '请选择数据类型' }
  if (!form.allHistory && (!form.startTime || !form.endTime || !(form.startTime < form.endTime))) {
    return { error: '请选择有效的时间范围' }
  }
  const raw = includesRaw(form)
  const request: Record<string, unknown> = {
    sources: [...form.sources],
    mnNumbers: form.mnNumbers.map((m) => m.trim()).filter(Boolean),
    stationCode: form.stationCode || undefined,
    factorCodes: raw ? [] : splitCodes(form.factorCodes),
    flags: raw ? [] : form.flags.map(normalizeFlag).filter(Boolean),
    abnormalOnly: raw ? false : form.abnormalOnly,
  }
  if (!form.allHistory) {
    request.startTime = form.startTime
    request.endTime = form.endTime
  }
  if (onlyRaw(form)) request.commandNumber = form.commandNumber.trim() || undefined
  return { request }
}

export const groupedNumber = (n: unknown): string =>
  typeof n === 'number' && Number.isFinite(n) ? n.toLocaleString('en-US') : '0'
