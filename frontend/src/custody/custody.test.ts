import { describe, expect, it } from 'vitest'
import { actionButton, availabilityLabel, custodyRefused, custodyRequest, failureMessage, offeredActions, photoProblem, policyReceiptConfirms, receiptConfirms, type CustodyDraft } from './custody'

const ALL = { canRequest: true, canIssue: true, canCancel: true, canReturn: true, canReceive: true, canRejectReturn: true, canRegister: true, canReturnRegister: true }
const photo = (n: number) => `/api/station-service/files/maintenance/records/${String(n).padStart(32, 'a')}.jpg`

describe('actions offered by permission, mode and active custody', () => {
  it.each([
    ['a free registration device', { custodyMode: 'REGISTRATION', ...ALL }, ['register']],
    ['a free approval device', { custodyMode: 'APPROVAL', ...ALL }, ['request']],
    ['a registration custody in use', { custodyMode: 'REGISTRATION', ...ALL, active: { mode: 'REGISTRATION', status: 'IN_USE' } }, ['register', 'return-register']],
    ['an approval custody', { custodyMode: 'APPROVAL', ...ALL, active: { mode: 'APPROVAL', status: 'REQUESTED' } }, ['request', 'issue', 'cancel', 'return', 'receive', 'reject-return']],
    ['an approval custody kept after the device became a registration one', { custodyMode: 'REGISTRATION', ...ALL, active: { mode: 'APPROVAL', status: 'IN_USE' } }, ['register', 'issue', 'cancel', 'return', 'receive', 'reject-return']],
    ['no permissions', { custodyMode: 'APPROVAL', active: { mode: 'APPROVAL' } }, []],
    ['only the return permission', { custodyMode: 'APPROVAL', canReturn: true, active: { mode: 'APPROVAL' } }, ['return']],
    ['a permission without its mode', { custodyMode: 'APPROVAL', canRegister: true, canReturnRegister: true }, []],
  ])('%s', (_n, device, actions) => expect(offeredActions(device)).toEqual(actions))

  it.each([
    ['issue', { status: 'REQUESTED', borrower: { userCode: 'U-1' } }, '负责人自批并确认发放'],
    ['issue', { status: 'REQUESTED', borrower: { userCode: 'U-2' } }, '确认实物发放'],
    ['return', { status: 'IN_USE' }, '提交归还'],
    ['return', { status: 'RETURN_PENDING' }, '补充归还资料'],
    ['receive', { status: 'RETURN_PENDING', borrower: { userCode: 'U-1' } }, '负责人自验归还'],
    ['receive', { status: 'RETURN_PENDING', borrower: { userCode: 'U-2' } }, '验收并接收归还'],
    ['register', { status: 'REQUESTED', borrower: { userCode: 'U-1' } }, '确认转为领用登记'],
    ['register', null, '领用登记'],
  ] as const)('%s with %j reads %s', (action, active, text) => expect(actionButton(action, { active }, 'U-1')).toBe(text))
  it.each([['AVAILABLE', 'REGISTRATION', '可登记领用'], ['AVAILABLE', 'APPROVAL', '可申请'], ['IN_USE', 'APPROVAL', '他人使用中'], ['MINE', 'APPROVAL', '本人已领用']])(
    '%s of a %s device', (a, m, label) => expect(availabilityLabel(a, m)).toBe(label))
})

describe('checks before a hand-over is sent', () => {
  const NOW = 1_000_000
  const free = { deviceId: 7, deviceVersion: 3, custodyMode: 'REGISTRATION', ...ALL }
  const inUse = { ...free, active: { id: 11, version: 4, mode: 'REGISTRATION', status: 'IN_USE', borrower: { userCode: 'U-1' } } }
  const quarantined = { ...free, custodyMode: 'APPROVAL', active: { id: 11, version: 4, mode: 'APPROVAL', status: 'RETURN_PENDING', returnCondition: 'QUARANTINE' } }
  const requestedByOther = { ...free, active: { id: 12, version: 2, mode: 'APPROVAL', status: 'REQUESTED', borrower: { userCode: 'U-2' } } }
  const draft = (patch: Partial<CustodyDraft>): CustodyDraft => ({ action: 'register', reason: '比对测试', photos: [], condition: '', expectedReturnAt: NOW + 1, ...patch })
  it.each([
    ['no user', free, draft({}), '', '当前录入人身份缺失，请重新登录'],
    ['an action not offered', free, draft({ action: 'request' }), 'U-1', '当前状态不允许此操作，请刷新设备交接记录'],
    ['a use without purpose', free, draft({ reason: ' ' }), 'U-1', '请填写领用用途'],
    ['a return without note', inUse, draft({ action: 'return-register', reason: '' }), 'U-1', '请填写处理说明'],
    ['a return without photos', inUse, draft({ action: 'return-register', condition: 'NORMAL' }), 'U-1', '请至少上传 1 张归还照片'],
    ['a seventh photo', inUse, draft({ action: 'return-register', photos: [1, 2, 3, 4, 5, 6, 7].map(photo), condition: 'NORMAL' }), 'U-1', '交接照片最多 6 张'],
    ['a photo from elsewhere', inUse, draft({ action: 'return-register', photos: ['https://x.example/a.jpg'], condition: 'NORMAL' }), 'U-1', '交接照片必须使用已上传的本地图片引用'],
    ['a photo twice', inUse, draft({ action: 'return-register', photos: [photo(1), photo(1)], condition: 'NORMAL' }), 'U-1', '交接照片不能重复'],
    ['no expected return', free, draft({ expectedReturnAt: null }), 'U-1', '请选择预计归还时间'],
    ['an expected return in the past', free, draft({ expectedReturnAt: NOW }), 'U-1', '预计归还时间须晚于当前时间'],
    ['a return without condition', inUse, draft({ action: 'return-register', photos: [photo(1)] }), 'U-1', '请选择归还设备状况'],
    ['QUARANTINE returned as NORMAL', quarantined, draft({ action: 'return', photos: [photo(1)], condition: 'NORMAL' }), 'U-1', '已申报异常的设备不能改为正常，请补充归还资料后等待验收'],
    ["another user's request turned into a registration", requestedByOther, draft({}), 'U-1', '只能将本人待发放申请转为领用登记，请刷新记录'],
    ['no device version', { ...free, deviceVersion: 0 }, draft({}), 'U-1', '交接版本缺失，请重新读取'],
  ])('%s', (_n, device, d, user, problem) => expect(custodyRequest(device, d, user, 'device-custody-k', NOW)).toEqual({ problem }))

  it.each([
    ['a new registration', free, draft({}), { requestKey: 'device-custody-k', custodyId: 0, version: 3, reason: '比对测试', expectedReturnAt: NOW + 1 }],
    ['a return of the custody', inUse, draft({ action: 'return-register', photos: [photo(1), photo(2)], condition: 'NORMAL' }),
      { requestKey: 'device-custody-k', custodyId: 11, version: 4, reason: '比对测试', evidencePhotos: [photo(1), photo(2)], condition: 'NORMAL' }],
    ['QUARANTINE kept as QUARANTINE', quarantined, draft({ action: 'return', photos: [photo(1)], condition: 'QUARANTINE' }),
      { requestKey: 'device-custody-k', custodyId: 11, version: 4, reason: '比对测试', evidencePhotos: [photo(1)], condition: 'QUARANTINE' }],
  ])('%s', (_n, device, d, body) => expect(custodyRequest(device, d, 'U-1', 'device-custody-k', NOW)).toEqual({ body }))
})

describe('the receipt', () => {
  const device = { deviceId: 7, deviceVersion: 3, custodyMode: 'REGISTRATION', active: { id: 11, version: 4, mode: 'REGISTRATION', status: 'IN_USE' } }
  const newBody = { requestKey: 'k', custodyId: 0, version: 3, reason: 'r' }
  const returnBody = { requestKey: 'k', custodyId: 11, version: 4, reason: 'r', evidencePhotos: [photo(1), photo(2)], condition: 'NORMAL' }
  const answer = (custody: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ code: 200, data: { deviceId: 7, custody, ...extra } })
  const closed = { id: 11, version: 5, mode: 'REGISTRATION', status: 'CLOSED', returnPhotos: [photo(1), photo(2)] }
  it.each([
    ['a new custody at version 1', { ...device, active: null }, 'register', newBody, answer({ id: 30, version: 1, mode: 'REGISTRATION', status: 'IN_USE' }), true],
    ['a new custody at version 2', { ...device, active: null }, 'register', newBody, answer({ id: 30, version: 2, mode: 'REGISTRATION', status: 'IN_USE' }), false],
    ['a return at version + 1 with the same photos', device, 'return-register', returnBody, answer(closed), true],
    ['a version that did not move by one', device, 'return-register', returnBody, answer({ ...closed, version: 6 }), false],
    ['another custody', device, 'return-register', returnBody, answer({ ...closed, id: 12 }), false],
    ['another device', device, 'return-register', returnBody, answer(closed, { deviceId: 8 }), false],
    ['another status', device, 'return-register', returnBody, answer({ ...closed, status: 'IN_USE' }), false],
    ['another mode', device, 'return-register', returnBody, answer({ ...closed, mode: 'APPROVAL' }), false],
    ['a photo missing', device, 'return-register', returnBody, answer({ ...closed, returnPhotos: [photo(1)] }), false],
    ['photos in another order', device, 'return-register', returnBody, answer({ ...closed, returnPhotos: [photo(2), photo(1)] }), false],
    ['not code 200', device, 'return-register', returnBody, { ...answer(closed), code: 701 }, false],
  ] as const)('%s: %j', (_n, dev, action, body, ans, ok) => expect(receiptConfirms(ans as never, dev, action, body)).toBe(ok))
  it.each([
    [{ code: 200, data: { deviceId: 7, deviceVersion: 4, custodyMode: 'APPROVAL' } }, true],
    [{ code: 200, data: { deviceId: 7, deviceVersion: 3, custodyMode: 'APPROVAL' } }, false],
    [{ code: 200, data: { deviceId: 7, deviceVersion: 4, custodyMode: 'REGISTRATION' } }, false],
  ])('policy answer %j', (ans, ok) => expect(policyReceiptConfirms(ans, device, 3, 'APPROVAL')).toBe(ok))
})

describe('refused or unknown', () => {
  const e = (code: number, status?: number, kind = 'business') => Object.assign(new Error('设备已被领用'), { code, status, kind })
  it.each([
    [e(409, 409), true], [e(400, 400), true], [e(701, 200), true], [e(800, 200), true],
    [e(408, 408), false], [e(499, 499), false], [e(500, 500), false], [e(409, 502), false], [e(702, 200), false],
    [e(0, undefined, 'network'), false], [e(400, undefined, 'timeout'), false], ['x', false],
  ])('%j refused: %j', (f, refused) => expect(custodyRefused(f)).toBe(refused))
  it('ends the message by what the user should do', () => {
    expect(failureMessage(e(409, 409))).toBe('设备已被领用；请刷新交接记录后核对。')
    expect(failureMessage(e(0, undefined, 'network'))).toBe('设备已被领用；结果尚未确认，请保留原请求号重试。')
  })
})

describe('photos', () => {
  it.each([
    [{ name: 'a.JPG', size: 10 }, null], [{ name: 'a.png', size: 10 }, null], [{ name: 'a.gif', size: 10 }, '请选择 JPG、JPEG 或 PNG 图片'],
    [{ name: 'a.jpeg', size: 0 }, '图片不能为空，且须小于 10MB'], [{ name: 'a.jpg', size: 10 * 1024 * 1024 }, '图片不能为空，且须小于 10MB'],
  ])('%j', (f, p) => expect(photoProblem(f)).toBe(p))
})
