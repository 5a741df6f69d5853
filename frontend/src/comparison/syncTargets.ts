// The batch data sync: which readings a sync fills, four at a time, identical requests once.
import type { Candidate, CandidateGroup } from '@/hj212/extraction'

export const SYNC_STATES = Object.freeze({
  reading: '正在读取…',
  filled: '已回填，可继续手动修改',
  choose: '请核对并选择候选，原值保留',
  none: '该时间段无对应数据，原值保留，可手填',
  failed: '读取失败，原值保留，可重试或手填',
  notFilled: '未能填入，原值保留',
  changed: '输入或设备已变化，请重新同步',
})

export const SYNC_CONCURRENCY = 4

/** Runs the jobs with at most `limit` at a time; each request key is asked once. */
export async function runDeduplicated<T>(jobs: readonly { key: string; run: () => Promise<T> }[], limit = SYNC_CONCURRENCY): Promise<Map<string, { ok: true; value: T } | { ok: false; error: unknown }>> {
  const unique = new Map<string, () => Promise<T>>()
  for (const j of jobs) if (!unique.has(j.key)) unique.set(j.key, j.run)
  const out = new Map<string, { ok: true; value: T } | { ok: false; error: unknown }>()
  const queue = [...unique.entries()]
  async function worker(): Promise<void> {
    for (let next = queue.shift(); next; next = queue.shift()) {
      const [key, run] = next
      try {
        out.set(key, { ok: true, value: await run() })
      } catch (error) {
        out.set(key, { ok: false, error })
      }
    }
  }
  await Promise.all(Array.from({ length: Math.min(limit, queue.length) }, worker))
  return out
}

/** A candidate as the sync dialog lists it. */
export function candidateLabel(c: Pick<Candidate, 'time' | 'rawValue' | 'unit' | 'flag' | 'historyWarning'>): string {
  return [c.time, String(c.rawValue ?? '—'), c.unit, `标记 ${c.flag || '未提供'}`, c.historyWarning].filter((p) => p !== '' && p !== null && p !== undefined).join(' · ')
}

export interface SyncOutcome {
  state: string
  value: number | null
  candidates: (Candidate & { disabledReason: string })[]
}

/** What one target's extraction result means for its field. */
export function syncOutcome(groups: readonly CandidateGroup[]): SyncOutcome {
  const candidates = groups.flatMap((g) => g.candidates).map((c) => ({ ...c, disabledReason: c.value === null ? '没有有效实时值' : c.reason }))
  if (!candidates.length) return { state: SYNC_STATES.none, value: null, candidates }
  const autos = groups.map((g) => g.autoValue).filter((v): v is number => v !== null)
  if (groups.length === 1 && autos.length === 1) return { state: SYNC_STATES.filled, value: autos[0], candidates }
  return { state: SYNC_STATES.choose, value: null, candidates }
}

export function syncHeader(filled: number, choosing: number, running: boolean): string {
  return `已回填 ${filled} 项；待选择 ${choosing} 项；${running ? '正在读取其余项目…' : '其余项目请按提示核对或手填。'}`
}
