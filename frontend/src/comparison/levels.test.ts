import { describe, expect, it } from 'vitest'
import { flowDifference, flowInterval, FLOW_MESSAGES, levelVerdict, rangeCheckValue, referenceAverage, scheduleLevels, setLevelTime, storedFlowText, type LevelGroup, type LevelRow } from './levels'

describe('range check value', () => {
  it.each([
    ['0-50', 25],
    ['0-5', 2.5],
    ['0 - 33.333', 16.67],
    ['10-0.01', 0.01],
    ['0~50', null],
    ['0-50mg/L', null],
    ['50', null],
    ['', null],
    [null, null],
  ])('%s gives %s', (range, value) => expect(rangeCheckValue(range)).toBe(value))
})

describe('reference average', () => {
  it.each([
    [1, 2, null, 1.5],
    [1, 2, 7, 7],
    [1, null, null, null],
  ])('%s and %s (stored %s) show %s', (a, b, s, v) => expect(referenceAverage(a, b, s)).toBe(v))
})

const groups = (n: number): LevelGroup[] => Array.from({ length: n }, (_, i) => ({ sequenceNumber: i + 1, measurementTime: null }))

describe('level schedule', () => {
  it('puts four groups two minutes apart from the first time', () => {
    expect(scheduleLevels(groups(4), '2026-12-15 10:00:00').map((g) => g.measurementTime)).toEqual([
      '2026-12-15 10:00:00', '2026-12-15 10:02:00', '2026-12-15 10:04:00', '2026-12-15 10:06:00',
    ])
  })
  it('keeps recorded, pending and hand-set groups', () => {
    const start = scheduleLevels(groups(4), '2026-12-15 10:00:00')
    const marked = start.map((g, i) => ({ ...g, recorded: i === 1, pending: i === 2 }))
    const moved = setLevelTime(marked, 4, '2026-12-15 10:09:00')
    expect(moved[3].manualTime).toBe(true)
    expect(scheduleLevels(moved, '2026-12-15 11:00:00').map((g) => g.measurementTime)).toEqual([
      '2026-12-15 11:00:00', '2026-12-15 10:02:00', '2026-12-15 10:04:00', '2026-12-15 10:09:00',
    ])
  })
  it('leaves the groups as they are for a time it cannot read', () => {
    expect(scheduleLevels(groups(2), 'tomorrow').map((g) => g.measurementTime)).toEqual([null, null])
  })
})

describe('flow interval', () => {
  const timed = (...times: (string | null)[]) => times.map((t, i) => ({ sequenceNumber: i + 1, measurementTime: t }))
  it.each([
    ['four groups span six minutes', scheduleLevels(groups(4), '2026-12-15 10:00:00'), FLOW_MESSAGES.notTen],
    ['one group', timed('2026-12-15 10:00:00'), FLOW_MESSAGES.tooFew],
    ['a missing time', timed('2026-12-15 10:00:00', null), FLOW_MESSAGES.missingTime],
    ['times not increasing', timed('2026-12-15 10:00:00', '2026-12-15 10:00:00', '2026-12-15 10:10:00'), FLOW_MESSAGES.notIncreasing],
    ['ten minutes and a second', timed('2026-12-15 10:00:00', '2026-12-15 10:10:01'), FLOW_MESSAGES.notTen],
  ])('%s is refused', (_, rows, message) => {
    const r = flowInterval(rows)
    expect(r.ok).toBe(false)
    expect(r.ok ? '' : r.message).toBe(message)
  })
  it('six groups two minutes apart give exactly ten minutes', () => {
    expect(flowInterval(scheduleLevels(groups(6), '2026-12-15 10:00:00'))).toEqual({ ok: true, start: '2026-12-15 10:00:00', end: '2026-12-15 10:10:00', minutes: 10 })
  })
  it('reports the span of a refused interval', () => {
    const r = flowInterval(scheduleLevels(groups(4), '2026-12-15 10:00:00'))
    expect(r.minutes).toBe(6)
  })
})

describe('flow readings', () => {
  it.each([
    [100.1, 100.3, '0.200'],
    [null, 1, '—'],
  ])('F from %s to %s is %s', (a, b, t) => expect(flowDifference(a, b)).toBe(t))
  it.each([
    ['12.5', '13.75', 1.25, '1.25'],
    ['12.50', '13.75', '1.25', '1.25'],
    ['100', '112.3', 12.3, '12.3'],
    ['0.1', '0.3', 0.19999999999999998, '0.2'],
    ['12.5', '13.75', 1.3, '1.3'],
    ['1e2', '112.3', 12.3, '12.3'],
    ['abc', '1', 'x', 'x'],
    ['1', '2', null, '—'],
  ])('start %s end %s stored %s shows %s', (a, b, s, t) => expect(storedFlowText(a, b, s)).toBe(t))
})

describe('level verdict', () => {
  const rule = { id: 7, ruleCode: 'FLOW-LV', ruleName: '液位比对', version: 3, errorType: 'ABSOLUTE', allowedError: 10, allowedErrorUnit: 'mm', totalSequences: 3, minPassedSequences: 3 }
  const row = (n: number, error: number | null, result = 'PASSED', over: Partial<LevelRow> = {}, r: object = rule): LevelRow => ({
    sequenceNumber: n, measuredValue: 500, comparisonAverageValue: 500 + (error ?? 0), measurementTime: `2026-12-15 10:0${n * 2}:00`,
    measuredErrorAbsolute: error, unit: 'mm', detailResult: result, calculationSnapshot: JSON.stringify({ rule: r }), ...over,
  })
  it.each([
    ['all within the allowed error', [row(1, 3), row(2, -10), row(3, 9.9)], 'PASSED', ''],
    ['within the 1e-10 × b tolerance above b', [row(1, 3), row(2, 10 + 5e-10), row(3, 1)], 'PASSED', ''],
    ['beyond the tolerance by a hair, stored passed', [row(1, 3), row(2, 10 + 2e-9), row(3, 1)], 'REVIEW', '已存结果与误差证据不一致，需复核'],
    ['just above the tolerance, stored passed', [row(1, 3), row(2, 10.001), row(3, 1)], 'REVIEW', '已存结果与误差证据不一致，需复核'],
    ['above the allowed error, stored failed', [row(1, 3), row(2, 12, 'FAILED'), row(3, 1)], 'FAILED', ''],
    ['within, but one stored failed', [row(1, 3), row(2, 2, 'FAILED'), row(3, 1)], 'REVIEW', '已存结果与误差证据不一致，需复核'],
    ['a stored result still pending', [row(1, 3), row(2, 2, 'PENDING'), row(3, 1)], 'PENDING', '等待保存后的正式判定'],
    ['a group missing', [row(1, 3), row(2, 2)], 'PENDING', '请完成全部液位读数和测量时间'],
    ['a group without time', [row(1, 3), row(2, 2, 'PASSED', { measurementTime: null }), row(3, 1)], 'PENDING', '请完成全部液位读数和测量时间'],
    ['a repeated group number', [row(1, 3), row(1, 2), row(3, 1)], 'PENDING', '请完成全部液位读数和测量时间'],
    ['a row in cm', [row(1, 3), row(2, 2, 'PASSED', { unit: 'cm' }), row(3, 1)], 'REVIEW', '液位判据或单位不一致，需复核'],
    ['a percentage rule', [1, 2, 3].map((n) => row(n, 1, 'PASSED', {}, { ...rule, errorType: 'PERCENTAGE' })), 'REVIEW', '液位判据或单位不一致，需复核'],
    ['fewer groups required than measured', [1, 2, 3].map((n) => row(n, 1, 'PASSED', {}, { ...rule, minPassedSequences: 2 })), 'REVIEW', '液位判据或单位不一致，需复核'],
    ['rows under different rule versions', [row(1, 1), row(2, 1, 'PASSED', {}, { ...rule, version: 4 }), row(3, 1)], 'REVIEW', '规则依据缺失或不一致，需复核'],
    ['a row without its rule', [row(1, 1), row(2, 1, 'PASSED', { calculationSnapshot: '{}' }), row(3, 1)], 'REVIEW', '规则依据缺失或不一致，需复核'],
  ])('%s', (_, rows, state, message) => {
    const v = levelVerdict(rows)
    expect([v.state, v.message]).toEqual([state, message])
  })
  it('describes its criterion and rule', () => {
    const v = levelVerdict([row(1, 1), row(2, 1), row(3, 1)])
    expect([v.label, v.criterion, v.ruleText]).toEqual(['合格', '3 组最大绝对误差 ≤ 10 mm', '液位比对 · 规则版本 3'])
    const unnamed = levelVerdict([1, 2, 3].map((n) => row(n, 1, 'PASSED', {}, { ...rule, ruleName: '', version: null })))
    expect(unnamed.ruleText).toBe('液位比对规则 · 版本未记录')
    expect(levelVerdict([row(1, 1, 'PASSED', { unit: 'cm' })]).criterion).toBe('判定条件待复核')
  })
})
