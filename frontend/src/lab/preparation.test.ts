import { describe, expect, it } from 'vitest'
import { meanFixed } from './decimal'
import { dilutionFigures, dilutionProblem, inQuickFilter, isDilutionSource, isDiluent, isUsableMaterial, lossRate, lossTone, showConcentration, usageProblem, cancellationProblem, reviewProblem, formulaPreparationProblem, type DilutionInput } from './preparation'

const TODAY = '2026-12-15'

describe('loss rate', () => {
  it.each([
    [1000, 880, 12, 'warning'],
    [1000, 1000, 0, 'success'],
    [1000, 905, 9.5, 'success'],
    [1000, 900, 10, 'warning'],
    [1000, 800, 20, 'danger'],
    [300, 299, 0.33, 'success'],
    [0, 100, 0, 'success'],
    ['', 100, 0, 'success'],
  ])('theoretical %j, actual %j: %j (%s)', (t, a, rate, tone) => {
    expect(lossRate(t, a)).toBe(rate)
    expect(lossTone(lossRate(t, a))).toBe(tone)
  })
  it('shows 12.00 for 1000/880', () => expect(lossRate(1000, 880).toFixed(2)).toBe('12.00'))
})

describe('dilution figures', () => {
  it.each([
    ['the worked example', 100, 3, 1000, 100, { ratio: '10.0000', totalVolume: '300.00', sourcePerBottle: '10.00', sourceForBatch: '30.00' }],
    ['a ratio with many decimals', 250, 2, 1000, 30, { ratio: '33.3333', totalVolume: '500.00', sourcePerBottle: '7.50', sourceForBatch: '15.00' }],
    ['no target yet', 100, 1, 1000, '', { ratio: '-', totalVolume: '100.00', sourcePerBottle: '-', sourceForBatch: '-' }],
    ['a target of 0 (infinite ratio)', 100, 1, 1000, 0, { ratio: '-', totalVolume: '100.00', sourcePerBottle: '-', sourceForBatch: '-' }],
    ['a target equal to the source', 100, 1, 1000, 1000, { ratio: '-', totalVolume: '100.00', sourcePerBottle: '-', sourceForBatch: '-' }],
    ['a target above the source', 100, 1, 1000, 2000, { ratio: '-', totalVolume: '100.00', sourcePerBottle: '-', sourceForBatch: '-' }],
    ['a negative target', 100, 1, 1000, -5, { ratio: '-', totalVolume: '100.00', sourcePerBottle: '-', sourceForBatch: '-' }],
  ])('%s', (_n, v, n, cs, ct, figures) => expect(dilutionFigures(v, n, cs, ct)).toEqual(figures))
  it.each([[999, '999 mg/L'], [1000, '1 g/L'], [2500, '2.5 g/L']])('%d mg/L is shown as %s', (c, text) => expect(showConcentration(c)).toBe(text))
})

describe('usable bottles', () => {
  const material = { labCode: 'LAB-1', qualityStatus: 'QUALIFIED', status: 'IN_STOCK', packageUnit: 'mL', itemNumber: 'M-1', availableQuantity: 50, expiryDate: null }
  it.each([
    ['a qualified bottle in stock', {}, true],
    ['one in use with an expiry today', { status: 'IN_USE', expiryDate: TODAY }, true],
    ['another laboratory', { labCode: 'LAB-2' }, false],
    ['not qualified', { qualityStatus: 'PENDING' }, false],
    ['used up status', { status: 'EXHAUSTED' }, false],
    ['no package unit', { packageUnit: '' }, false],
    ['no item number', { itemNumber: null }, false],
    ['nothing left', { availableQuantity: 0 }, false],
    ['quantity not a number', { availableQuantity: 'abc' }, false],
    ['expired yesterday', { expiryDate: '2026-12-14' }, false],
  ])('material: %s', (_n, patch, ok) => expect(isUsableMaterial({ ...material, ...patch }, 'LAB-1', TODAY)).toBe(ok))

  const stock = { labCode: 'LAB-1', status: 'IN_STOCK', qualityStatus: 'QUALIFIED', availableQuantity: 25, expiryDate: '2027-01-01', packageUnit: 'mL', concentrationUnit: 'mg/L', concentration: 1000, monitoringFactors: 'COD' }
  it.each([
    ['a usable stock solution', {}, true],
    ['measured in g/L', { concentrationUnit: 'g/L' }, false],
    ['kept in g', { packageUnit: 'g' }, false],
    ['without expiry', { expiryDate: '' }, false],
    ['expired', { expiryDate: '2026-12-01' }, false],
    ['without factor', { monitoringFactors: '' }, false],
    ['zero concentration', { concentration: 0 }, false],
    ['not qualified', { qualityStatus: 'FAILED' }, false],
  ])('source: %s', (_n, patch, ok) => expect(isDilutionSource({ ...stock, ...patch }, 'LAB-1', TODAY)).toBe(ok))

  it.each([['纯水', true], ['去离子水 5L', true], ['有机溶剂', true], ['重铬酸钾', false]])('diluent %s: %j', (name, ok) => expect(isDiluent({ materialName: name })).toBe(ok))

  it.each([
    [0, 10, 50, null], [5, 50, 50, null], [-1, 10, 50, 'x'], [5, 0, 50, 'x'], [5, 51, 50, 'x'], ['', 10, 50, 'x'],
  ])('usage theoretical %j actual %j of %j', (t, a, max, problem) =>
    expect(usageProblem(t, a, max)).toBe(problem === null ? null : '理论用量须非负，实际用量须大于零且不超过该瓶可用量'))
})

describe('checks before a dilution is sent', () => {
  const source = { solutionNumber: 'SS-1', availableQuantity: 25, concentration: 1000 }
  const ok: DilutionInput = {
    volumePerBottle: 100, bottles: 3, source, usableSources: [source], diluentItemNumber: 'W-1', sourceActualUsage: 20, diluentActualUsage: 280, actualOutputQuantity: 300, targetParameter: 100,
  }
  it.each([
    ['complete', {}, null],
    ['no volume', { volumePerBottle: 0 }, '请输入有效的目标数量（每瓶容量）'],
    ['no bottles', { bottles: -1 }, '请输入有效的包装数量'],
    ['no source', { source: null }, '请选择源母液'],
    ['no diluent', { diluentItemNumber: '' }, '请选择稀释剂批次，填写整批实测耗用和产量'],
    ['no output', { actualOutputQuantity: 0 }, '请选择稀释剂批次，填写整批实测耗用和产量'],
    ['source no longer usable', { usableSources: [] }, '源母液已不可用，请重新选择'],
    ['25 mL available, 30 mL used', { sourceActualUsage: 30 }, '母液可用量不足！需要 30 mL，当前可用 25 mL'],
    ['target 0', { targetParameter: 0 }, '请输入有效的目标浓度'],
    ['target equal to the source', { targetParameter: 1000 }, '请输入有效的目标浓度'],
    ['target above the source', { targetParameter: 5000 }, '请输入有效的目标浓度'],
  ])('%s', (_n, patch, problem) => expect(dilutionProblem({ ...ok, ...patch })).toBe(problem))
})

describe('quick filters', () => {
  it.each([
    ['pending', { qualityCheckResult: 'PENDING' }, true],
    ['pending', { qualityCheckResult: 'PASSED' }, false],
    ['highLoss', { lossRate: 15.01 }, true],
    ['highLoss', { lossRate: 15 }, false],
    ['expiring', { calculatedExpiryDate: '2027-01-14' }, true],
    ['expiring', { calculatedExpiryDate: '2027-01-15' }, false],
    ['expiring', { calculatedExpiryDate: '2026-12-14' }, false],
    ['', {}, true],
  ] as const)('%s %j', (filter, row, hit) => expect(inQuickFilter(row, filter, TODAY, '2027-01-14')).toBe(hit))
})

describe('cancellation and review', () => {
  it.each([
    ['原因', '处置单 D-1', 3, null],
    ['', '处置单', 3, '请填写原因和证据，并确认记录版本有效'],
    ['原因', ' ', 3, '请填写原因和证据，并确认记录版本有效'],
    ['原因', 'x'.repeat(2001), 3, '请填写原因和证据，并确认记录版本有效'],
    ['原因', '证据', undefined, '请填写原因和证据，并确认记录版本有效'],
  ])('reason %j evidence %j version %j', (r, e, v, problem) => expect(cancellationProblem(r, e, v)).toBe(problem))
  it.each([['', '请填写1至2000字审核意见'], ['同意', null], ['x'.repeat(2001), '请填写1至2000字审核意见']])('review %j', (t, p) => expect(reviewProblem(t)).toBe(p))
})

describe('exact decimal means', () => {
  it.each([
    [['12.3', '12.35'], '12.3250'],
    [[1.0001, 1.0002], '1.0002'],
    [[1.005, 1.005], '1.0050'],
    [['-0.00005', '-0.00005'], '-0.0001'],
    [['0', '0.00001'], '0.0000'],
    [['1e2', '2.5E-1'], '50.1250'],
    [['abc', '1'], null],
    [[Number.NaN, 1], null],
  ])('%j -> %j', (values, mean) => expect(meanFixed(values, 4)).toBe(mean))
})

describe('preparation from a formula', () => {
  const base = { consumableType: 'REAGENT', targetType: 'FINISHED_PRODUCT', preparationFormula: '钼酸铵 13 g + 水 100 mL', monitoringFactors: '', concentration: '', parameterUnit: 'mg/L' }
  it.each([
    ['a reagent with its formula', {}, null],
    ['no formula', { preparationFormula: '   ' }, '请填写配方'],
    ['a standard without factor', { consumableType: 'STANDARD', concentration: '100' }, '请填写监测因子、正数浓度和浓度单位'],
    ['a stock solution with zero concentration', { targetType: 'STOCK_SOLUTION', monitoringFactors: 'TP', concentration: '0' }, '请填写监测因子、正数浓度和浓度单位'],
    ['a standard with a non-numeric concentration', { consumableType: 'STANDARD', monitoringFactors: 'TP', concentration: '1e' }, '请填写监测因子、正数浓度和浓度单位'],
    ['a standard without unit', { consumableType: 'STANDARD', monitoringFactors: 'TP', concentration: '100', parameterUnit: ' ' }, '请填写监测因子、正数浓度和浓度单位'],
    ['a complete standard', { consumableType: 'STANDARD', monitoringFactors: 'TP', concentration: '100' }, null],
  ])('%s', (_name, change, expected) => {
    expect(formulaPreparationProblem({ ...base, ...change })).toBe(expected)
  })
})
