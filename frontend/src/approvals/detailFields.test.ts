import { describe, expect, it } from 'vitest'
import { applicationTitle, businessFields } from './detailFields'

describe('the application part of an approval', () => {
  it('translates field names and values, leaves out what the dialog shows already', () => {
    expect(businessFields({ businessData: { ledgerCategory: 'MAINTENANCE', stationName: 'x', urgent: true, done: false, due: '2026-12-01 08:00:00', extra: 3 } }))
      .toEqual([{ label: '台账类别', value: '维护' }, { label: 'urgent', value: '是' }, { label: 'done', value: '否' }, { label: 'due', value: '2026-12-01 08:00:00' }, { label: 'extra', value: '3' }])
  })
  it.each([
    ['说明', true, '申请说明及详情'],
    ['说明', false, '申请说明'],
    ['', true, '业务详情'],
    [null, false, '申请内容'],
  ])('heading with text "%s" and fields %s', (text, fields, title) => expect(applicationTitle({ approvalDescription: text }, fields)).toBe(title))
})
