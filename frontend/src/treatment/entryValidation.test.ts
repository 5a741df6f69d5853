import { describe, expect, it } from 'vitest'
import { formatBeijingIso } from '@/shared/beijingTime'
import type { Entry, EntryItem } from './entry'
import { validateEntry } from './entryValidation'
import { newItem } from './itemDefaults'
import type { Kind } from './vocabulary'

const NOW = Date.parse('2026-12-15T06:00:00Z') // 14:00 in Beijing
const at = (offsetSec: number) => formatBeijingIso(NOW + offsetSec * 1000)
const WINDOW = { windowStart: at(-8 * 3600), windowEnd: at(0) }

function item(kind: Kind, over: Partial<EntryItem> = {}): EntryItem {
  const base = newItem(kind, at(-60), 'ST-1')
  const defaults: Partial<EntryItem> = {
    OPERATION: { targetCode: 'U1', details: { state: 'RUNNING' } },
    FLOW: { targetCode: 'U1', details: { direction: 'INLET' }, value: 10 },
    DOSING: { targetCode: 'U1', details: { chemicalName: 'PAC' }, value: 3, unit: 'kg' },
    SLUDGE: { targetCode: 'U1', details: { action: 'DEWATER' }, value: 2, unit: 't' },
    ENERGY: { targetCode: 'U1', details: { energyType: 'ELECTRICITY', meterCode: 'E1', meterScope: 'UNIT' }, value: 5 },
    HANDOVER: { details: { receiverCode: 'u2', operatingSummary: '正常' } },
    WATER_QUALITY: { targetCode: 'P1', pointCode: 'P1', factorCode: 'w01018', details: { method: '快速法' }, value: 30, unit: 'mg/L', qualityFlag: 'N' },
  }[kind]
  return { ...base, ...defaults, ...over, details: { ...defaults.details, ...over.details } }
}

function entry(kind: Kind, items: EntryItem[], over: Partial<Entry> = {}): Entry {
  return {
    version: 0, kind, stationCode: 'ST-1', shiftCode: 'A', observedAt: at(-30), windowStart: '', windowEnd: '', remarks: '', attachments: [], items,
    requestId: 'r', processVersionId: 1, workflowId: null, workflowItemId: null, pendingEvidenceRefs: [], evidenceReplacement: null,
    ...(['FLOW', 'ENERGY', 'HANDOVER'].includes(kind) ? WINDOW : {}),
    ...over,
  }
}

const flow = (details: Record<string, unknown>, value: number | null) => entry('FLOW', [item('FLOW', { details: details as never, value })])
const energy = (details: Record<string, unknown>, value: number | null, unit = 'kWh') =>
  entry('ENERGY', [item('ENERGY', { details: details as never, value, unit })])

describe('validateEntry', () => {
  it.each([
    ['flow 100 → 150, value 50', flow({ startReading: 100, endReading: 150 }, 50), null],
    ['flow 100 → 150, value 49.99', flow({ startReading: 100, endReading: 150 }, 49.99), '第 1 条：实际数量应等于结束读数减起始读数'],
    ['flow readings as typed text', flow({ startReading: '100', endReading: '150' }, 50), null],
    ['flow within the tolerance', flow({ startReading: 100, endReading: 150 }, 50 + 1e-5), null],
    ['flow going backwards without a reason', flow({ startReading: 150, endReading: 100 }, 50), '第 1 条：表底倒退时需填写回零/换表说明'],
    ['flow going backwards with a reason', flow({ startReading: 150, endReading: 100, resetReason: '换表' }, 50), null],
    ['flow with one reading', flow({ startReading: 100 }, 50), '第 1 条：起始与结束读数须成对填写'],
    ['flow with a negative reading', flow({ startReading: -1, endReading: 5 }, 6), '第 1 条：表底读数必须为非负有效数值'],
    ['flow without value or reason', flow({}, null), '第 1 条：请填写有效测量值/数量'],
    ['energy missing, nothing else', energy({ missingReason: '表计故障' }, null), null],
    ['energy missing with a start reading', energy({ missingReason: '表计故障', startReading: 3 }, null), '第 1 条：缺测原因不能与数量或表底读数同时填写'],
    ['energy missing with a value', energy({ missingReason: '表计故障' }, 4), '第 1 条：缺测原因不能与数量或表底读数同时填写'],
    ['electricity in m³', energy({}, 5, 'm³'), '第 1 条：电耗单位须为 kWh 或 MWh'],
    ['electricity in MWh', energy({}, 5, 'MWh'), null],
    ['water in m3', energy({ energyType: 'WATER' }, 5, 'm3'), null],
    ['gas in kWh', energy({ energyType: 'GAS' }, 5, 'kWh'), '第 1 条：水耗或气耗单位须为 m³'],
    ['energy scope missing', energy({ meterScope: '' }, 5), '第 1 条：请填写计量层级'],
    ['energy scope unknown', energy({ meterScope: 'PLANT' }, 5), '第 1 条：请选择有效的计量层级'],
  ])('%s', (_name, e, message) => {
    expect(validateEntry(e, NOW)).toBe(message)
  })

  it.each([
    [299, null],
    [300, null],
    [301, '第 1 条：不能记录未来的现场观测'],
  ])('an observation %i s in the future', (sec, message) => {
    const e = entry('DOSING', [item('DOSING', { observedAt: at(sec) })])
    expect(validateEntry(e, NOW)).toBe(message)
  })

  it.each([
    ['at the window end', 0, 0, null],
    ['record one second after the end', 1, 0, '实际记录时间须在统计/交接起止区间内（可等于结束时间）'],
    ['item one second after the end', 0, 1, '第 1 条：实际观测时间须在统计/交接起止区间内'],
  ])('a handover %s', (_name, recordSec, itemSec, message) => {
    const e = entry('HANDOVER', [item('HANDOVER', { observedAt: at(itemSec - 0) })], { observedAt: at(recordSec), windowEnd: at(0) })
    expect(validateEntry(e, NOW + 10_000)).toBe(message)
  })

  it.each([
    [500, null],
    [501, '每份台账最多 500 条明细'],
  ])('%i items', (n, message) => {
    const items = Array.from({ length: n }, () => item('DOSING'))
    expect(validateEntry(entry('DOSING', items), NOW)).toBe(message)
  })

  it('counts pending evidence references towards the limit', () => {
    const refs = Array.from({ length: 500 }, (_, i) => ({ sourceType: 'LAB' as const, candidateId: i, pointCode: 'P1', query: {} }))
    expect(validateEntry(entry('WATER_QUALITY', [item('WATER_QUALITY')], { pendingEvidenceRefs: refs }), NOW)).toBe('每份台账最多 500 条明细')
  })

  it.each([
    ['an unknown kind', entry('DOSING', [item('DOSING')], { kind: 'NOISE' }), '请选择有效台账类别'],
    ['no observation time', entry('DOSING', [item('DOSING')], { observedAt: '' }), '请填写有效记录时间'],
    ['a window kind without a window', entry('FLOW', [item('FLOW')], { windowStart: '', windowEnd: '' }), '请填写统计开始和结束时间'],
    ['no items', entry('DOSING', []), '请至少添加一条明细'],
    ['a pending reference in place of items', entry('WATER_QUALITY', [], { pendingEvidenceRefs: [{ sourceType: 'LAB', candidateId: 1, pointCode: 'P1', query: {} }] }), null],
    ['one window end only', entry('DOSING', [item('DOSING')], { windowStart: at(-60) }), '请填写完整的实际起止时间'],
    ['a window ending at its start', entry('FLOW', [item('FLOW')], { windowStart: at(0), windowEnd: at(0) }), '统计结束时间必须晚于开始时间'],
    ['an item without target', entry('DOSING', [item('DOSING'), item('DOSING', { targetCode: '' })]), '第 2 条：请选择记录对象'],
    ['an omitted item is not checked', entry('DOSING', [item('DOSING', { targetCode: '', correctionAction: 'OMIT' })]), null],
    ['state unknown without finding', entry('OPERATION', [item('OPERATION', { details: { state: 'UNKNOWN' } })]), '第 1 条：运行状态未知，请填写现场现象或原因'],
    ['state unknown with finding', entry('OPERATION', [item('OPERATION', { details: { state: 'UNKNOWN', finding: '停电' } })]), null],
    ['negative running hours', entry('OPERATION', [item('OPERATION', { details: { runtimeHours: -1 } })]), '第 1 条：累计运行时长不能为负数'],
    ['current not a number', entry('OPERATION', [item('OPERATION', { details: { current: 'abc' } })]), '第 1 条：电流 A必须为有效数值'],
    ['new manual water item without flag', entry('WATER_QUALITY', [item('WATER_QUALITY', { qualityFlag: '' })]), '第 1 条：请选择测量质量状态'],
    ['stored manual water item without flag', entry('WATER_QUALITY', [item('WATER_QUALITY', { qualityFlag: '', id: 7 })]), null],
    ['water flag outside the list', entry('WATER_QUALITY', [item('WATER_QUALITY', { qualityFlag: 'D' })]), '第 1 条：请选择有效的测量质量状态'],
    ['invalid water without reason', entry('WATER_QUALITY', [item('WATER_QUALITY', { qualityFlag: 'INVALID' })]), '第 1 条：测量无效须填写质量异常说明'],
    ['water point not the target', entry('WATER_QUALITY', [item('WATER_QUALITY', { pointCode: 'P2' })]), '第 1 条：请填写测点和因子'],
    ['water without factor', entry('WATER_QUALITY', [item('WATER_QUALITY', { factorCode: '' })]), '第 1 条：请填写测点和因子'],
    ['negative water value allowed', entry('WATER_QUALITY', [item('WATER_QUALITY', { value: -0.2 })]), null],
    ['lab water item without method', entry('WATER_QUALITY', [item('WATER_QUALITY', { sourceType: 'LAB_RESULT', details: { method: '' } })]), null],
    ['manual water item without method', entry('WATER_QUALITY', [item('WATER_QUALITY', { details: { method: '' } })]), '第 1 条：请填写测量方法'],
    ['negative dosing', entry('DOSING', [item('DOSING', { value: -1 })]), '第 1 条：实际数量不能为负数'],
    ['dosing without unit', entry('DOSING', [item('DOSING', { unit: '' })]), '第 1 条：请填写单位'],
    ['concentration over 100', entry('DOSING', [item('DOSING', { details: { concentration: 101 } })]), '第 1 条：浓度/含水率须在 0 至 100% 之间'],
    ['moisture of 100', entry('SLUDGE', [item('SLUDGE', { details: { moisturePercent: 100 } })]), null],
    ['sludge transport without manifest', entry('SLUDGE', [item('SLUDGE', { details: { action: 'TRANSPORT', destination: '填埋场' } })]), '第 1 条：污泥外运必须记录去向和转运凭证'],
    ['handover without summary', entry('HANDOVER', [item('HANDOVER', { details: { operatingSummary: ' ' } })]), '第 1 条：请填写运行情况'],
  ])('%s', (_name, e, message) => {
    expect(validateEntry(e, NOW)).toBe(message)
  })
})
