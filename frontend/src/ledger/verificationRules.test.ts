import { describe, expect, it } from 'vitest'
import { appendHj212Remark, createEvaluationGuard, evaluationQuery, judgedFrom, verificationReadProblem } from './verificationRules'
import { applyStandard, autoCalibrationParams, autoCalibrationTime, calibrationRequiredProblem, curveFieldsProblem, defaultCalibrationTime } from './calibrationRules'

const input = { monitoringFactor: 'w01018', measuredValue: 51, referenceValue: 50, stationCode: 'S', deviceCode: 'D', standardItemNumber: 'CS1', unit: 'mg/L', measurementTime: '2026-12-01 10:00:00' }

describe('the verification judgement', () => {
  it('asks only with both values', () => {
    expect(evaluationQuery({ ...input, measuredValue: '' })).toBeNull()
    expect(evaluationQuery(input)).toMatchObject({ comparisonType: 'VERIFICATION', scene: 'VERIFICATION', measuredValue: 51, referenceValue: 50 })
  })

  it('counts only the answer to the last question of the same record', () => {
    const g = createEvaluationGuard()
    const first = g.ask('rec:1')
    const second = g.ask('rec:1')
    expect(g.counts(first, 'rec:1')).toBe(false)
    expect(g.counts(second, 'rec:1')).toBe(true)
    const third = g.ask('rec:1')
    g.reset('rec:2')
    expect(g.counts(third, 'rec:1')).toBe(false)
  })

  it('fills the item from the answer', () => {
    expect(judgedFrom({ absoluteError: 1, relativeError: 2, allowedError: 10, errorType: 'PERCENTAGE', isPassed: true, errorMessage: '核查合格', calculationSnapshot: '{}' }))
      .toEqual({ verificationError: 1, relativeError: 2, allowableError: 10, errorType: 'PERCENTAGE', isPassed: true, calculationError: '核查合格', calculationSnapshot: '{}' })
  })

  it('appends the HJ 212 note to the remarks', () => {
    expect(appendHj212Remark('', '2026-12-01 10:00:00')).toBe('HJ212人工获取：DataTime=2026-12-01 10:00:00（采集时间，请核实）')
    expect(appendHj212Remark('已复测', 'T')).toBe('已复测；HJ212人工获取：DataTime=T（采集时间，请核实）')
  })
})

describe('calibration form rules', () => {
  it.each([
    ['ZERO_CALIBRATION', { zeroCalibrationParameter: 0, rangeCalibrationParameter: null }],
    ['SPAN_CALIBRATION', { zeroCalibrationParameter: null, rangeCalibrationParameter: 10 }],
    ['MULTI_POINT_CALIBRATION', { zeroCalibrationParameter: 0, rangeCalibrationParameter: 10 }],
  ])('a matched standard fills the points of %s', (method, points) => {
    expect(applyStandard({ calibrationMethod: method, zeroCalibrationParameter: 3, rangeCalibrationParameter: 4 }, { itemNumber: 'CS1', parameter: 10, parameterUnit: null }))
      .toEqual({ calibrationMethod: method, standardItemNumber: 'CS1', unit: 'mg/L', ...points })
  })
  it('checks curve fields and required fields', () => {
    expect(curveFieldsProblem({ zeroSignalValue: 'abc' })).toBe('校准数据必须为有效数字')
    expect(curveFieldsProblem({ zeroSignalValue: '', rangeSignalValue: '1.2' })).toBe('')
    expect(calibrationRequiredProblem({ stationCode: 'S', deviceName: 'd', deviceCode: 'c', calibrationTime: 't', calibrationType: 'AUTO', calibrationMethod: 'M', monitoringFactors: 'f', standardSubstance: '', isPassed: null }))
      .toBe('请填写必填字段：标准物质、校准结果')
  })
  it.each([
    ['2:30', '2026-12-15 02:30:00'],
    ['02:30:00', '2026-12-15 02:30:00'],
    [null, ''],
    ['25 点', ''],
  ])('gives an automatic record the device time %s today', (time, expected) => {
    expect(autoCalibrationTime('2026-12-15', time)).toBe(expected)
  })

  it.each([
    ['an automatic record without time', { calibrationType: 'AUTO', calibrationTime: '' }, { AUTO_CALIBRATION_TIME: '02:00' }, '2026-12-15 02:00:00'],
    ['an automatic record with its time', { calibrationType: 'AUTO', calibrationTime: '2026-12-14 09:00:00' }, { AUTO_CALIBRATION_TIME: '02:00' }, null],
    ['a manual record', { calibrationType: 'MANUAL', calibrationTime: '' }, { AUTO_CALIBRATION_TIME: '02:00' }, null],
    ['a device without automatic time', { calibrationType: 'AUTO', calibrationTime: '' }, { AUTO_CALIBRATION_CYCLE: '24' }, null],
  ])('defaults the time of %s', (_, form, map, expected) => {
    expect(defaultCalibrationTime(form, autoCalibrationParams(map), '2026-12-15')).toBe(expected)
  })

  it('reads the automatic parameters, hours by default', () => {
    expect(autoCalibrationParams({ AUTO_CALIBRATION_CYCLE: 24, AUTO_CALIBRATION_TIME: ' 01:15 ' })).toEqual({ cycle: '24', cycleUnit: 'h', time: '01:15' })
    expect(autoCalibrationParams({ AUTO_CALIBRATION_CYCLE: '1', AUTO_CALIBRATION_CYCLE_UNIT: 'd' }).cycleUnit).toBe('d')
  })
})

describe('opening a verification for editing', () => {
  const rec = (version: number, itemId: number | null = 7, extra: Record<string, unknown> = {}) => ({ id: 3, version, items: [{ id: itemId }], ...extra })
  it.each([
    ['three agreeing reads', rec(2), rec(2), rec(2), ''],
    ['a detail without version', rec(2, 7, { version: undefined }), rec(2), rec(2), '核查详情或明细不完整，请重新读取记录'],
    ['a second detail of another record', rec(2), rec(2), rec(2, 7, { id: 4 }), '核查详情或明细不完整，请重新读取记录'],
    ['a record missing from the list', rec(2), null, rec(2), '核查明细未完整返回，请重新查询'],
    ['a read without items', rec(2, 7, { items: [] }), rec(2), rec(2), '核查明细未完整返回，请重新查询'],
    ['an item without id', rec(2), rec(2, null), rec(2), '核查明细未完整返回，请重新查询'],
    ['a write between the reads', rec(2), rec(2), rec(3, 8), '核查记录或明细已更新，请重新读取后编辑'],
    ['a list row of another version', rec(2), rec(1), rec(2), '核查记录或明细已更新，请重新读取后编辑'],
    ['another item under the same version', rec(2), rec(2, 9), rec(2), '核查明细编号不匹配，请重新读取记录'],
  ])('%s', (_, first, row, last, problem) => {
    expect(verificationReadProblem(3, first, row, last)).toBe(problem)
  })
})
