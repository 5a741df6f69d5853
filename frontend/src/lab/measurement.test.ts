import { describe, expect, it } from 'vitest'
import { canHandleRetention, correctionProblem, recordStatusLabel, disposeProblem, mlToUl, recordProblem, retainProblem, reviewActions, rowAverage, savedReceipt, submissionPending, waitForReceipt, type DetailRow } from './measurement'

describe('the average of two readings', () => {
  it.each([
    ['12.3', '12.35', '12.3250'],
    // binary floats: (10.0001 + 10.0002) / 2 = 10.00015 rounds down with toFixed
    ['10.0001', '10.0002', '10.0002'],
    [10.0001, 10.0002, '10.0002'],
    ['0.00005', '0', '0.0000'],
    ['0.0001', '0', '0.0001'],
    ['2.675', '2.675', '2.6750'],
    ['10', '11', '10.5000'],
    ['12.3', '', ''],
    [null, '1', ''],
    ['x', '1', ''],
  ])('%j and %j: %j', (a, b, avg) => expect(rowAverage(a, b)).toBe(avg))
  it('differs from plain toFixed where the float is below the half', () => {
    expect(((10.0001 + 10.0002) / 2).toFixed(4)).toBe('10.0001')
    expect(rowAverage('10.0001', '10.0002')).toBe('10.0002')
  })
})

describe('mL to µL', () => {
  it.each([[0.5, 500], ['1.2345', 1235], ['0.0004', 0], [0, null], [-1, null], ['', null], ['abc', null]])('%j mL -> %j µL', (ml, ul) => expect(mlToUl(ml)).toBe(ul))
})

describe('record rows', () => {
  const row = (monitoringFactors: string, v1 = '1', method = 'HJ 828'): DetailRow => ({ monitoringFactors, method, measurementValue1: v1, measurementValue2: '' })
  it.each([
    ['one complete row', [row('COD')], 'LAB_TEST', '', null],
    ['no rows', [], 'LAB_TEST', '', '至少需要一个监测因子明细'],
    ['a row without factor', [row('COD'), row('')], 'LAB_TEST', '', '第 2 行未选择监测因子'],
    ['a row without method', [row('COD', '1', '')], 'LAB_TEST', '', '请选择实际检测方法'],
    ['a row without value', [row('COD'), row('NH3-N', ' ')], 'LAB_TEST', '', '第 2 行未填写实测值'],
    ['two rows of one factor', [row('COD'), row('COD')], 'LAB_TEST', '', '存在重复的监测因子'],
    ['a field measurement without station', [row('COD')], 'FIELD_TEST', '', '现场检测须指定站点'],
    ['a field measurement at a station', [row('COD')], 'FIELD_TEST', 'ST-1', null],
  ])('%s', (_n, rows, source, station, problem) => expect(recordProblem(rows, true, source, station)).toBe(problem))
  it.each([
    [{ id: 5, version: 0 }, { id: 5, version: 0 }],
    [{ id: 5 }, null],
    [{ version: 1 }, null],
    [null, null],
  ])('save answer %j', (data, receipt) => expect(savedReceipt(data)).toEqual(receipt))
})

describe('review actions by role and state', () => {
  const tech = { userCode: 'U-T', realName: '赵磊', permissions: ['LAB_MEASURE:submit'] }
  const manager = { userCode: 'U-M', realName: '吴敏', permissions: ['LAB_MEASURE:approve', 'LAB_MEASURE:submit'] }
  it.each([
    ['DRAFT', tech, ['edit', 'submit']],
    ['REJECTED', tech, ['edit', 'submit']],
    ['IN_APPROVAL', tech, ['recall']],
    ['IN_APPROVAL', manager, ['approve', 'reject']],
    ['APPROVED', manager, ['correct']],
  ] as const)('%s seen by %o', (status, user, actions) => expect(reviewActions({ ledgerStatus: status, operator: '赵磊' }, user)).toEqual(actions))
  it('a manager does not approve their own record', () =>
    expect(reviewActions({ ledgerStatus: 'IN_APPROVAL', operator: '吴敏' }, manager)).toEqual(['recall']))
  it.each([[{ approvalSubmissionKey: 'k', approvalId: null }, true], [{ approvalSubmissionKey: 'k', approvalId: 'A1' }, false], [{}, false]])('pending sync %j', (r, p) =>
    expect(submissionPending(r)).toBe(p))
})

describe('corrections of approved records', () => {
  const tech = { userCode: 'U-T', realName: '赵磊', permissions: ['LAB_MEASURE:submit'] }
  const manager = { userCode: 'U-M', realName: '吴敏', permissions: ['LAB_MEASURE:approve', 'LAB_MEASURE:submit'] }
  it.each([
    ['a running correction, for another reviewer', { ledgerStatus: 'APPROVED', operator: '赵磊', correctionId: 42 }, 'manager', ['approveCorrection', 'rejectCorrection']],
    ['a running correction, for its operator', { ledgerStatus: 'APPROVED', operator: '赵磊', correctionId: 42 }, 'tech', []],
    ['no correction', { ledgerStatus: 'APPROVED', operator: '赵磊', correctionId: null }, 'tech', ['correct']],
  ] as const)('%s', (_name, record, who, actions) =>
    expect(reviewActions(record, who === 'manager' ? manager : tech)).toEqual(actions))
  it.each([
    [{ ledgerStatus: 'APPROVED', correctionId: 42 }, '更正审批中'],
    [{ ledgerStatus: 'APPROVED', correctionId: null }, '已通过'],
    [{ ledgerStatus: 'IN_APPROVAL', approvalSubmissionKey: 'k', approvalId: null }, '审批提交待同步'],
    [{ ledgerStatus: 'ODD' }, 'ODD'],
  ])('%j is shown as %s', (r, label) => expect(recordStatusLabel(r)).toBe(label))
  it.each([
    ['', 3, '请填写更正原因'],
    ['   ', 3, '请填写更正原因'],
    ['录入错位', undefined, '缺少当前版本，请重新打开记录'],
    ['录入错位', '3', '缺少当前版本，请重新打开记录'],
    ['录入错位', -1, '缺少当前版本，请重新打开记录'],
    ['录入错位', 0, null],
  ])('reason %j, version %j', (reason, version, problem) => expect(correctionProblem(reason, version)).toBe(problem))
})

describe('waiting for the laboratory to show a receipt', () => {
  function clock() {
    let t = 0
    return { now: () => t, sleep: async (ms: number) => void (t += ms) }
  }
  const notYet701 = Object.assign(new Error('x'), { code: 701 })
  const notFound = Object.assign(new Error('x'), { code: 404, status: 404 })
  const other = Object.assign(new Error('x'), { code: 500, status: 500 })
  it.each([
    ['received at the third ask', [notYet701, notFound, { receivedAt: 'x' }], 'received', 3],
    ['received at once', [{ receivedAt: '2026-12-15 10:00:00' }], 'received', 1],
    ['another error stops the wait', [notYet701, other], 'failed', 2],
  ])('%s', async (_n, answers, result, asks) => {
    const c = clock()
    let i = 0
    const lookup = async () => {
      const a = answers[i++]
      if (a instanceof Error) throw a
      return a as Record<string, unknown>
    }
    expect(await waitForReceipt({ lookup, ...c })).toBe(result)
    expect(i).toBe(asks)
  })
  it('gives up after 30 seconds of "not yet", asking every 1.5 seconds', async () => {
    const c = clock()
    let asks = 0
    const result = await waitForReceipt({ lookup: async () => { asks++; return { receivedAt: null } }, ...c })
    expect(result).toBe('timeout')
    expect(asks).toBe(21)
    expect(c.now()).toBeLessThanOrEqual(30_000)
  })
})

describe('retention', () => {
  it.each([
    [['ROLE_LAB_MANAGER'], true], [['ROLE_LAB_TECHNICIAN'], false], [['ROLE_OPERATOR', 'ROLE_SYSTEM_ADMIN'], true], [[], false],
  ])('roles %j may handle retention: %j', (roles, ok) => expect(canHandleRetention(roles)).toBe(ok))
  it.each([
    ['冷藏柜 A-3', null, null],
    ['冷藏柜 A-3', 2000, null],
    ['', null, '请填写实际留样位置'],
    ['x'.repeat(201), null, '请填写实际留样位置'],
    ['冷藏柜', 1000, '截止时间必须晚于当前时间'],
  ])('location %j deadline %j', (loc, deadline, problem) => expect(retainProblem(loc, deadline, 1000)).toBe(problem))
  it.each([['', '请填写 1～500 字的处置原因'], ['已按危废处置', null], ['x'.repeat(501), '请填写 1～500 字的处置原因']])('disposal reason %j', (r, p) => expect(disposeProblem(r)).toBe(p))
})
