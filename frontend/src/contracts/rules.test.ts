import { describe, expect, it } from 'vitest'
import {
  ACTION_MISMATCH, BAD_NUMBER, closeReceipt, decisionReceipt, loadFailure, filingBody, filingReceipt, INCOMPLETE, isRenewable, policyReceipt, readContract, readRenewal, rejectReason,
  renewalBody, renewalReceipt, sideOf, type Contract,
} from './rules'

const period = (o: Record<string, unknown> = {}) => ({
  id: 1, stationCode: 'S1', orgCode: 'E', operatorCode: 'O', contractStatus: 'ACTIVE', isActive: true,
  startDate: '2025-01-01T16:00:00Z', endDate: '2026-03-10T16:00:00Z', canRenew: true, ...o,
})
const raw = (o: Record<string, unknown> = {}) => ({
  id: 7, version: 2, orgCode: 'E', operatorCode: 'O', contractNumber: 'HT-1', termMode: 'INDEPENDENT', autoRenewal: false, hasPending: false,
  contractAmount: 100, notes: '', stations: [period(), period({ id: 2, stationCode: 'S2' })], history: [], initialTerms: [],
  display: { platformCode: 'P', orgName: '企业', operatorName: '运维', stationName: { S1: '一号' }, warning: false }, ...o,
})
const contract = (o: Record<string, unknown> = {}): Contract => readContract(raw(o))

describe('side of the user', () => {
  it.each([
    [{ orgCode: 'E', roles: ['ROLE_ENTERPRISE_ADMIN'] }, 'enterprise'],
    [{ orgCode: 'O', role: 'ROLE_VIEWER,ROLE_OPERATOR_ADMIN' }, 'operator'],
    [{ orgCode: '', roles: ['ROLE_ENTERPRISE_ADMIN'] }, null],
    // an operations company without an organisation has no side either
    [{ orgCode: '', roles: ['ROLE_OPERATOR_ADMIN'] }, null],
    [{ roles: ['ROLE_OPERATOR_ADMIN'] }, null],
    [{ orgCode: 'E', roles: ['ROLE_ENGINEER'] }, null],
  ])('%j → %s', (user, side) => expect(sideOf(user)).toBe(side))
})

describe('contract validation', () => {
  it.each([
    ['id zero', { id: 0 }],
    ['negative version', { version: -1 }],
    ['blank number', { contractNumber: '  ' }],
    ['unknown term mode', { termMode: 'OPEN' }],
    ['flag not boolean', { hasPending: 'false' }],
    ['negative amount', { contractAmount: -1 }],
    ['infinite amount', { contractAmount: Number.POSITIVE_INFINITY }],
    ['repeated station', { stations: [period(), period({ id: 2 })] }],
    ['station of another operator', { stations: [period({ operatorCode: 'X' })] }],
  ])('refuses a contract with %s', (_n, o) => expect(() => readContract(raw(o))).toThrow(INCOMPLETE))

  it('accepts a contract without an amount and trims its codes', () => {
    const c = readContract(raw({ contractAmount: null, orgCode: ' E ', stations: [period()] }))
    expect([c.orgCode, c.contractAmount]).toEqual(['E', null])
  })

  const renewal = (o: Record<string, unknown> = {}) => ({
    id: 3, version: 0, serviceContractId: 7, orgCode: 'E', operatorCode: 'O', contractNumber: 'HT-1', status: 'PENDING', approvalMode: 'MANUAL',
    requesterCode: 'U1', proposedAmount: null, notes: '', terms: [{ relationId: 1, stationCode: 'S1', endDate: '2027-03-10T16:00:00Z' }], ...o,
  })
  it.each([
    ['unknown status', { status: 'DONE' }],
    ['unknown mode', { approvalMode: 'SOMETIMES' }],
    ['repeated terms', { terms: [renewal().terms[0], renewal().terms[0]] }],
  ])('refuses a request with %s', (_n, o) => expect(() => readRenewal(renewal(o))).toThrow(INCOMPLETE))
})

describe('renewability', () => {
  it.each([
    ['independent, one renewable', {}, true],
    ['independent, one of two renewable', { stations: [period(), period({ id: 2, stationCode: 'S2', canRenew: false })] }, true],
    ['shared, one not renewable', { termMode: 'SHARED', stations: [period(), period({ id: 2, stationCode: 'S2', canRenew: false })] }, false],
    ['shared, the unrenewable one terminated', { termMode: 'SHARED', stations: [period(), period({ id: 2, stationCode: 'S2', canRenew: false, contractStatus: 'TERMINATED' })] }, true],
    ['pending request', { hasPending: true }, false],
    ['all terminated', { stations: [period({ contractStatus: 'TERMINATED' })] }, false],
  ])('%s', (_n, o, expected) => expect(isRenewable(contract(o))).toBe(expected))
})

describe('renewal request', () => {
  const now = Date.parse('2026-03-01T04:00:00Z')
  it('sends the end of each chosen day with the relation of its station', () => {
    expect(renewalBody(contract(), { ends: { S1: '2027-03-10' }, proposedAmount: 5, notes: 'n' }, now)).toEqual({
      version: 2, terms: [{ relationId: 1, stationCode: 'S1', endDate: '2027-03-10T16:00:00Z' }], proposedAmount: 5, notes: 'n',
    })
  })
  it.each([
    ['nothing chosen', {}, {}, '请选择可续签的站点'],
    ['a station not renewable', { stations: [period({ canRenew: false })] }, { S1: '2027-01-01' }, '请选择可续签的站点'],
    ['shared with a station left out', { termMode: 'SHARED' }, { S1: '2027-01-01' }, '统一期限合同须全部站点一起续签'],
    ['the old end day again', {}, { S1: '2026-03-10' }, 'S1 的新到期日须晚于原到期日和今天'],
    ['an invalid day', {}, { S1: '2026-02-31' }, '续签到期日无效'],
    ['an empty day', {}, { S1: '' }, '请选择续签到期日'],
  ])('refuses %s', (_n, o, ends, message) => expect(() => renewalBody(contract(o), { ends }, now)).toThrow(message))
  it('refuses a new end that is not after today even when the old one is long past', () => {
    const c = contract({ stations: [period({ endDate: '2025-01-01T16:00:00Z' })] })
    expect(() => renewalBody(c, { ends: { S1: '2026-03-01' } }, now)).toThrow('新到期日须晚于原到期日和今天')
    expect(renewalBody(c, { ends: { S1: '2026-03-02' } }, now).terms).toHaveLength(1)
  })
  it('refuses a non-finite amount', () => {
    expect(() => renewalBody(contract(), { ends: { S1: '2027-03-10' }, proposedAmount: Number.NaN }, now)).toThrow(BAD_NUMBER)
  })
})

describe('receipt matching', () => {
  const sent = { version: 2, terms: [{ relationId: 1, stationCode: 'S1', endDate: '2027-03-10T16:00:00Z' }], proposedAmount: null, notes: '' }
  const answer = (o: Record<string, unknown> = {}) => ({
    id: 3, version: 0, serviceContractId: 7, orgCode: 'E', operatorCode: 'O', contractNumber: 'HT-1', status: 'PENDING', approvalMode: 'MANUAL',
    requesterCode: 'U1', proposedAmount: null, notes: '', terms: [{ relationId: 1, stationCode: 'S1', endDate: '2027-03-11 00:00:00' }], ...o,
  })
  it.each([
    ['pending and manual', {}, '续签已提交，等待所属排污企业审批'],
    ['approved automatically', { status: 'APPROVED', approvalMode: 'AUTO' }, '续签已自动通过，各站点按新服务期生效'],
    ['approved but manual', { status: 'APPROVED', approvalMode: 'MANUAL' }, null],
    ['pending but automatic', { approvalMode: 'AUTO' }, null],
    ['another end', { terms: [{ relationId: 1, stationCode: 'S1', endDate: '2027-03-12T16:00:00Z' }] }, null],
    ['an amount not sent', { proposedAmount: 9 }, null],
    ['version 1', { version: 1 }, null],
    ['another contract', { serviceContractId: 8 }, null],
  ])('renewal answer %s', (_n, o, message) => {
    if (message) expect(renewalReceipt(answer(o), 7, sent).message).toBe(message)
    else expect(() => renewalReceipt(answer(o), 7, sent)).toThrow(ACTION_MISMATCH)
  })

  const decided = (o: Record<string, unknown> = {}) => answer({ version: 1, status: 'APPROVED', processorCode: 'U9', processTime: '2026-03-02 10:00:00', ...o })
  it.each([
    ['approval', 'approve', decided(), '', true],
    ['approval still pending', 'approve', decided({ status: 'PENDING' }), '', false],
    ['approval without processor', 'approve', decided({ processorCode: '' }), '', false],
    ['approval with a bad time', 'approve', decided({ processTime: 'soon' }), '', false],
    ['rejection with the reason', 'reject', decided({ status: 'REJECTED', rejectReason: '价格过高' }), '价格过高', true],
    ['rejection with another reason', 'reject', decided({ status: 'REJECTED', rejectReason: '其他' }), '价格过高', false],
    ['cancellation', 'cancel', decided({ status: 'CANCELLED', rejectReason: '撤回' }), '撤回', true],
  ] as const)('decision answer: %s', (_n, action, a, reason, accepted) => {
    if (accepted) expect(decisionReceipt(a, 3, action, reason).id).toBe(3)
    else expect(() => decisionReceipt(a, 3, action, reason)).toThrow(ACTION_MISMATCH)
  })

  it('takes a policy answer only with the same setting one version on', () => {
    expect(policyReceipt({ autoRenewal: true, version: 4 }, { autoRenewal: true, version: 3 })).toEqual({ autoRenewal: true, version: 4 })
    expect(() => policyReceipt({ autoRenewal: true, version: 3 }, { autoRenewal: true, version: 3 })).toThrow(ACTION_MISMATCH)
    expect(() => policyReceipt({ autoRenewal: false, version: 4 }, { autoRenewal: true, version: 3 })).toThrow(ACTION_MISMATCH)
  })

  it.each([['', false], ['x'.repeat(500), true], ['x'.repeat(501), false], ['  理由  ', true]])('reject reason %#', (reason, ok) => {
    if (ok) expect(rejectReason(reason)).toBe(reason.trim())
    else expect(() => rejectReason(reason)).toThrow('请填写1至500字原因')
  })
})

describe('first filing', () => {
  const now = Date.parse('2026-03-01T04:00:00Z')
  const list = [{ stationCode: 'S1', orgCode: 'E' }, { stationCode: 'S2', orgCode: 'E' }, { stationCode: 'S9', orgCode: 'F' }]
  const form = (o: Record<string, unknown> = {}) => ({
    orgCode: 'E', contractNumber: 'HT-9', termMode: 'SHARED' as const, confirmDelegation: true, startDay: '2026-03-01', endDay: '2027-02-28',
    stations: [{ stationCode: 'S1' }], ...o,
  })
  it('sends a shared period once and the stations by code', () => {
    expect(filingBody(form(), list, now)).toEqual({
      orgCode: 'E', contractNumber: 'HT-9', termMode: 'SHARED', contractAmount: null, notes: '', confirmDelegation: true,
      startDate: '2026-02-28T16:00:00Z', endDate: '2027-02-28T16:00:00Z', stations: [{ stationCode: 'S1' }],
    })
  })
  it.each([
    ['no enterprise', { orgCode: ' ' }, '请完整填写企业、合同编号、站点，并确认受托登记'],
    ['no confirmation', { confirmDelegation: false }, '请完整填写企业、合同编号、站点，并确认受托登记'],
    ['no station', { stations: [] }, '请完整填写企业、合同编号、站点，并确认受托登记'],
    ['a station of another enterprise', { stations: [{ stationCode: 'S9' }] }, '所选站点不属于当前企业的待登记清单，请重新选择'],
    ['an end before the start', { endDay: '2026-02-01' }, '到期日须晚于开始日期和当前时间'],
    ['an end already past', { startDay: '2026-01-01', endDay: '2026-02-27' }, '到期日须晚于开始日期和当前时间'],
  ])('refuses %s', (_n, o, message) => expect(() => filingBody(form(o), list, now)).toThrow(message))

  it('matches the answer against the sent periods', () => {
    const sent = filingBody(form(), list, now)
    const back = raw({ version: 0, contractNumber: 'HT-9', termMode: 'SHARED', contractAmount: null, stations: [period({ startDate: '2026-03-01 00:00:00', endDate: '2027-03-01 00:00:00' })] })
    expect(filingReceipt(back, sent).contractNumber).toBe('HT-9')
    expect(() => filingReceipt({ ...back, version: 1 }, sent)).toThrow(ACTION_MISMATCH)
    expect(() => filingReceipt({ ...back, stations: [period()] }, sent)).toThrow(ACTION_MISMATCH)
  })
})

describe('close receipts', () => {
  const c = contract()
  const same = (o: Record<string, unknown> = {}) => ({ previousContractId: 7, previousVersion: 3, closedStationCodes: ['S2'], contract: raw({ version: 3 }), ...o })
  it.each([
    ['the same contract one version on', same(), null, true],
    ['another station list', same({ closedStationCodes: ['S1', 'S2'] }), null, false],
    ['the version not moved', same({ previousVersion: 2 }), null, false],
    ['a hand-over into the receiver\'s new contract', same({ contract: raw({ id: 8, version: 0, operatorCode: 'R', contractNumber: 'N-1', stations: [period({ operatorCode: 'R' })] }) }), { operatorCode: 'R', contractNumber: 'N-1', termMode: 'INDEPENDENT' }, true],
    ['a hand-over answered with the old contract', same(), { operatorCode: 'R', contractNumber: 'N-1', termMode: 'INDEPENDENT' }, false],
  ] as const)('%s', (_n, answer, transfer, ok) => {
    if (ok) expect(closeReceipt(answer, c, ['S2'], transfer).id).toBeGreaterThan(0)
    else expect(() => closeReceipt(answer, c, ['S2'], transfer)).toThrow(ACTION_MISMATCH)
  })
  it('appends a retry hint to a load failure once', () => {
    expect(loadFailure('合同读取失败')).toBe('合同读取失败，请刷新重试')
    expect(loadFailure('请稍后重试')).toBe('请稍后重试')
  })
})
