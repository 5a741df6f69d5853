import { describe, expect, it } from 'vitest'
import { candidateLabel, runDeduplicated, syncHeader, syncOutcome, SYNC_STATES } from './syncTargets'

const cand = (over: object = {}) => ({ key: 'k', time: '2026-12-15 10:00:00', value: 1.5, rawValue: '1.50', unit: 'mg/L', flag: 'N', reason: '', historyWarning: '', sourceLabel: '', ...over })

describe('sync', () => {
  it('asks each identical request once and never more than four at a time', async () => {
    let running = 0
    let most = 0
    const calls: string[] = []
    const job = (key: string) => ({ key, run: async () => {
      calls.push(key)
      running++
      most = Math.max(most, running)
      await new Promise((r) => setTimeout(r, 5))
      running--
      return key.length
    } })
    const out = await runDeduplicated(['a', 'b', 'a', 'c', 'd', 'e', 'f', 'b'].map(job))
    expect(calls.sort()).toEqual(['a', 'b', 'c', 'd', 'e', 'f'])
    expect(most).toBe(4)
    expect(out.get('a')).toEqual({ ok: true, value: 1 })
  })
  it('keeps a failure beside the others', async () => {
    const out = await runDeduplicated([{ key: 'x', run: () => Promise.reject(new Error('boom')) }, { key: 'y', run: async () => 2 }])
    expect(out.get('x')?.ok).toBe(false)
    expect(out.get('y')).toEqual({ ok: true, value: 2 })
  })
  it.each([
    ['no candidate', [], SYNC_STATES.none, null],
    ['one group with an automatic value', [{ key: 'g', label: '', candidates: [cand()], autoValue: 1.5 }], SYNC_STATES.filled, 1.5],
    ['one group without', [{ key: 'g', label: '', candidates: [cand(), cand({ value: 2 })], autoValue: null }], SYNC_STATES.choose, null],
    ['two groups', [{ key: 'g', label: '', candidates: [cand()], autoValue: 1.5 }, { key: 'h', label: '', candidates: [cand()], autoValue: 1.5 }], SYNC_STATES.choose, null],
  ])('%s', (_, groups, state, value) => {
    const o = syncOutcome(groups)
    expect([o.state, o.value]).toEqual([state, value])
  })
  it('disables a candidate without a value and labels each', () => {
    const o = syncOutcome([{ key: 'g', label: '', candidates: [cand({ value: null, reason: 'Rtd 不是有效数值', flag: '' })], autoValue: null }])
    expect(o.candidates[0].disabledReason).toBe('没有有效实时值')
    expect(candidateLabel(o.candidates[0])).toBe('2026-12-15 10:00:00 · 1.50 · mg/L · 标记 未提供')
    expect(candidateLabel(cand({ historyWarning: '无法核实设备关联时间，请人工核对来源' }))).toBe('2026-12-15 10:00:00 · 1.50 · mg/L · 标记 N · 无法核实设备关联时间，请人工核对来源')
    expect(syncHeader(2, 1, true)).toBe('已回填 2 项；待选择 1 项；正在读取其余项目…')
    expect(syncHeader(2, 0, false)).toBe('已回填 2 项；待选择 0 项；其余项目请按提示核对或手填。')
  })
})
