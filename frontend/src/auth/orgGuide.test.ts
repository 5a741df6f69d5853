import { describe, expect, it } from 'vitest'
import {
  applicationTag,
  createOrgQuery,
  creditCodeError,
  guideMarkerKey,
  hasApproved,
  hasPendingApplication,
  latestOnly,
  searchResults,
} from './orgGuide'

describe('organisation guide rules', () => {
  it('keys the guide marker by realm and account', () => {
    expect(guideMarkerKey({ userCode: 'U7', userId: 7 })).toBe('business-guide:account:["BUSINESS","U7"]')
    expect(guideMarkerKey({ userCode: '', userId: 7 })).toBe('business-guide:account:["BUSINESS",7]')
    expect(guideMarkerKey({})).toBe('business-guide:account:["BUSINESS",""]')
  })

  it.each([
    ['91320100ma1x8k2q3r', ''],
    ['91320100MA1X8K2Q3R', ''],
    ['', '请输入统一社会信用代码'],
    ['91320100MA1X8K2Q3', '请输入有效的 18 位统一社会信用代码'],
    ['91320100MA1X8K2Q3I', '请输入有效的 18 位统一社会信用代码'],
    ['91320100MA1X8K2Q3O', '请输入有效的 18 位统一社会信用代码'],
    ['91320100MA1X8K2Q3S', '请输入有效的 18 位统一社会信用代码'],
    ['91320100MA1X8K2Q3V', '请输入有效的 18 位统一社会信用代码'],
    ['91320100MA1X8K2Q3Z', '请输入有效的 18 位统一社会信用代码'],
  ])('credit code %s: %j', (code, message) => {
    expect(creditCodeError(code)).toBe(message)
  })

  it('sends the credit code upper-cased and the pending invitation', () => {
    expect(createOrgQuery({ orgName: ' 新公司 ', creditCode: ' 91320100ma1x8k2q3r ', orgType: 'OPERATOR' }, { inviteCode: 'INV' })).toEqual({
      orgName: '新公司',
      orgType: 'OPERATOR',
      creditCode: '91320100MA1X8K2Q3R',
      inviteCode: 'INV',
    })
    expect(createOrgQuery({ orgName: 'a', creditCode: 'b', orgType: 'ENTERPRISE' }, { inviteCode: null })).not.toHaveProperty('inviteCode')
  })

  it('tags applications and finds pending and approved ones', () => {
    const apps = [
      { orgCode: 'A', status: 'PENDING' },
      { orgCode: 'B', status: 'REJECTED' },
    ]
    expect(applicationTag('APPROVED')).toEqual({ label: '已通过', tone: 'success' })
    expect(applicationTag('REJECTED')).toEqual({ label: '已驳回', tone: 'danger' })
    expect(applicationTag('PENDING')).toEqual({ label: '待审批', tone: 'warning' })
    expect(hasPendingApplication(apps, 'A')).toBe(true)
    expect(hasPendingApplication(apps, 'B')).toBe(false)
    expect(hasApproved(apps)).toBe(false)
    expect(hasApproved([...apps, { orgCode: 'C', status: 'APPROVED' }])).toBe(true)
  })

  it('accepts only a code 200 answer with a list as search results', () => {
    expect(searchResults({ code: 200, data: [{ orgCode: 'A' }] })).toEqual([{ orgCode: 'A' }])
    expect(() => searchResults({ code: 200, data: {} })).toThrow('组织搜索失败，请重试')
    expect(() => searchResults({ code: 500, data: [] })).toThrow('组织搜索失败，请重试')
  })

  it('counts only the latest search', () => {
    const searches = latestOnly()
    const first = searches.take()
    const second = searches.take()
    expect(searches.isLatest(first)).toBe(false)
    expect(searches.isLatest(second)).toBe(true)
  })
})
