import { describe, expect, it } from 'vitest'
import { completionConfirmed, completionResultProblem, foldRemarks, repairListView, unfoldRemarks } from './repairRules'

const x = { faultTime: '2026-12-01 08:00', factor: '总磷', verification: '复测正常', verifier: '黄婷', remarks: '更换密封圈' }

describe('repair remarks', () => {
  it('folds the form fields into the remarks and reads them back', () => {
    const text = foldRemarks(x)
    expect(text).toBe('故障时间：2026-12-01 08:00；监测因子：总磷；验证情况：复测正常；验证人员：黄婷；更换密封圈')
    expect(unfoldRemarks(text)).toEqual(x)
  })

  it('saving a reopened draft again does not write the prefixes twice', () => {
    let text = foldRemarks(x)
    for (let i = 0; i < 3; i++) text = foldRemarks(unfoldRemarks(text))
    expect(text).toBe(foldRemarks(x))
  })

  it.each([
    ['only the user text', '设备已恢复', { remarks: '设备已恢复' }],
    ['a prefix inside the user text stays there', '更换泵管；验证人员：另一人', { remarks: '更换泵管；验证人员：另一人' }],
    ['some fields', '监测因子：COD；说明', { factor: 'COD', remarks: '说明' }],
    ['nothing', null, {}],
  ])('%s', (_name, text, want) => {
    expect(unfoldRemarks(text)).toEqual({ faultTime: '', factor: '', verification: '', verifier: '', remarks: '', ...want })
  })
})

describe('completing a repair', () => {
  it.each([['PENDING', false], ['CANCELLED', false], ['', false], ['FIXED', true], ['REPLACED', true]])('result %s', (result, ok) => {
    expect(completionResultProblem(result) === '').toBe(ok)
  })
  it.each([['COMPLETED', true], ['ACCEPTED', true], ['IN_PROGRESS', false], [undefined, false]])('answer status %s', (status, ok) => {
    expect(completionConfirmed({ status })).toBe(ok)
  })
})

describe('the repair list view', () => {
  it.each([
    ['everything', '', {}, ''],
    ['one repair status', '', { status: 'IN_PROGRESS' }, 'by-status'],
    ['overdue, whatever the status filter', 'overdue', { status: 'IN_PROGRESS' }, 'overdue'],
    ['awaiting acceptance', 'pending-acceptance', {}, 'pending-acceptance'],
  ])('%s', (_, view, params, path) => {
    expect(repairListView(view, params)).toBe(path)
  })
})
