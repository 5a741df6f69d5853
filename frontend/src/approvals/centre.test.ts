import { describe, expect, it } from 'vitest'
import { actionBody, attachmentProblem, filterParams, freeRequestBody, freeRequestProblem, type FreeRequest } from './centre'

const user = { userCode: 'U1007', userName: 'qc.inspector', realName: '黄婷' }

describe('centre actions', () => {
  const ledger = { approvalId: 'AP1', businessType: 'LEDGER' }
  it.each([
    ['a free request needs no context', { approvalId: 'AP2', businessType: 'CALIBRATION_RECORD' }, null, { operator: 'U1007', operatorName: '黄婷', comment: 'ok' }],
    ['a ledger approval with its context', ledger, { approvalId: 'AP1', submissionKey: 'K', version: 4 }, { operator: 'U1007', operatorName: '黄婷', comment: 'ok', submissionKey: 'K', expectedVersion: 4 }],
    ['context of another approval', ledger, { approvalId: 'AP9', submissionKey: 'K', version: 4 }, '审批上下文不一致，请刷新后核对'],
    ['context without a submission key cannot be acted on', ledger, { approvalId: 'AP1', submissionKey: null, version: 4 }, '台账审批缺少提交批次或版本，请先核对历史数据'],
    ['context with a version that is no integer', ledger, { approvalId: 'AP1', submissionKey: 'K', version: '4' }, '台账审批缺少提交批次或版本，请先核对历史数据'],
  ])('%s', (_name, approval, context, want) => expect(actionBody(approval, context, user, 'ok')).toEqual(want))

  it('falls back to the login name as operator', () => {
    expect(actionBody({ approvalId: 'A', businessType: 'X' }, null, { userName: 'eng' }, '')).toMatchObject({ operator: 'eng', operatorName: 'eng' })
  })

  it('sends the date range as whole days', () => {
    expect(filterParams({ businessType: '', status: 'APPROVED', range: ['2026-12-01', '2026-12-15'] })).toEqual({ status: 'APPROVED', startTime: '2026-12-01 00:00:00', endTime: '2026-12-15 23:59:59' })
  })
})

describe('the free approval request', () => {
  const ok: FreeRequest = { businessType: 'CALIBRATION_RECORD', approvalTitle: '补充校准审批', approvalDescription: '补充上周的校准记录审批。', stationCode: 'S', approvalMode: 'SINGLE', approvers: ['admin'], deadlineHours: 24, attachments: [] }
  it.each([
    ['complete', {}, ''],
    ['a title of 4 characters', { approvalTitle: '四个字符' }, '标题长度为5到100个字符'],
    ['a description of 9 characters', { approvalDescription: '一二三四五六七八九' }, '申请说明长度为10到500个字符'],
    ['no approver', { approvers: [] }, '请选择审批人'],
    ['169 hours', { deadlineHours: 169 }, '审批时限为1到168小时'],
    ['six attachments', { attachments: ['a', 'b', 'c', 'd', 'e', 'f'] }, '最多上传5个附件'],
  ])('%s', (_name, change, problem) => expect(freeRequestProblem({ ...ok, ...change })).toBe(problem))

  it('checks attachments and names the business and source', () => {
    expect(attachmentProblem({ name: 'a.exe', size: 1 })).toBe('文件格式不支持！')
    expect(attachmentProblem({ name: 'a.PDF', size: 10 * 1024 * 1024 + 1 })).toBe('文件大小不能超过10MB！')
    expect(freeRequestBody(ok, { id: 7, realName: '陈志远' }, 1700000000000)).toMatchObject({ businessId: 'CALIBRATION_RECORD-S-1700000000000', sourceService: 'corvane-operations', submitterId: 7, submitterName: '陈志远' })
  })
})
