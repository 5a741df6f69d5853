import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'

const calls: string[] = []
let answers: Record<string, (...args: unknown[]) => unknown> = {}
vi.mock('../api', () => ({
  contractsApi: new Proxy({}, {
    get: (_t, name: string) => async (...args: unknown[]) => {
      calls.push(name)
      if (!answers[name]) throw new Error('unexpected call ' + name)
      return answers[name](...args)
    },
  }),
}))
const toasts: string[] = []
vi.mock('@/shell/notify', () => ({ toast: { success: (m: string) => toasts.push('ok:' + m), error: (m: string) => toasts.push('error:' + m), warning: (m: string) => toasts.push('warn:' + m), info: () => undefined } }))

import { useUserStore } from '@/session/userStore'
import { useContracts } from './use-contracts'

const period = { id: 1, stationCode: 'S1', orgCode: 'E', operatorCode: 'O', contractStatus: 'ACTIVE', isActive: true, startDate: '2025-01-01T16:00:00Z', endDate: '2030-03-10T16:00:00Z', canRenew: true }
const contract = {
  id: 7, version: 2, orgCode: 'E', operatorCode: 'O', contractNumber: 'HT-1', termMode: 'INDEPENDENT', autoRenewal: false, hasPending: false, contractAmount: null, notes: '',
  stations: [period], history: [period], initialTerms: [], display: { platformCode: 'P', orgName: '企业', operatorName: '运维', stationName: { S1: '一号' }, warning: false },
}

function signIn(roles: string[], orgCode = 'O') {
  const user = useUserStore()
  user.setUserInfo({ userCode: 'U1', orgCode, roles } as never)
  return user
}

beforeEach(() => {
  setActivePinia(createPinia())
  calls.length = 0
  toasts.length = 0
  answers = { portfolio: () => [contract], renewals: () => [], filingStations: () => [], policy: () => ({ orgCode: 'E', autoRenewal: false, version: 3 }) }
})

describe('the contract page state', () => {
  it.each([
    [['ROLE_OPERATOR_ADMIN'], 'O', ['portfolio', 'renewals', 'filingStations']],
    [['ROLE_ENTERPRISE_ADMIN'], 'E', ['portfolio', 'renewals', 'policy']],
    [['ROLE_OPERATOR_ADMIN'], '', []],
  ])('roles %j of organisation %j read %j', async (roles, org, reads) => {
    signIn(roles, org)
    const c = useContracts()
    await c.load()
    expect(calls.sort()).toEqual([...reads].sort())
  })

  it('refuses a malformed contract list with its own message and keeps the other sources', async () => {
    answers.portfolio = () => [{ ...contract, termMode: 'OPEN' }]
    answers.renewals = () => [{ id: 3, version: 0, serviceContractId: 7, status: 'PENDING', approvalMode: 'MANUAL', terms: [], proposedAmount: null }]
    signIn(['ROLE_OPERATOR_ADMIN'])
    const c = useContracts()
    await c.load()
    expect(c.errors.contracts).toBe('合同数据或状态不完整，请重新读取后办理，请刷新重试')
    expect(c.contracts.value).toEqual([])
    expect(c.renewals.value).toHaveLength(1)
  })

  it('takes nothing for done from a renewal answered APPROVED with MANUAL', async () => {
    answers.requestRenewal = (_id, body) => ({
      id: 3, version: 0, serviceContractId: 7, orgCode: 'E', operatorCode: 'O', contractNumber: 'HT-1', status: 'APPROVED', approvalMode: 'MANUAL',
      requesterCode: 'U1', proposedAmount: null, notes: '', terms: (body as { terms: unknown[] }).terms,
    })
    signIn(['ROLE_OPERATOR_ADMIN'])
    const c = useContracts()
    await c.load()
    calls.length = 0
    expect(await c.requestRenewal(c.contracts.value[0], { ends: { S1: '2031-03-10' } }, (s) => s)).toBe(false)
    expect(toasts).toEqual(['error:合同办理失败或返回结果不完整，请刷新核对后重试'])
    expect(calls).toEqual(['requestRenewal'])
  })

  it('drops an answer that comes back after the user changed', async () => {
    let release!: (v: unknown) => void
    answers.savePolicy = () => new Promise((r) => (release = r))
    const user = signIn(['ROLE_ENTERPRISE_ADMIN'], 'E')
    const c = useContracts()
    await c.load()
    const pending = c.savePolicy(true)
    await vi.waitFor(() => expect(calls).toContain('savePolicy'))
    user.setUserInfo({ userCode: 'U2', orgCode: 'E', roles: ['ROLE_ENTERPRISE_ADMIN'] } as never)
    release({ orgCode: 'E', autoRenewal: true, version: 4 })
    expect(await pending).toBe(false)
    expect(toasts).toEqual([])
  })

  it('sends the policy with its version and says what follows', async () => {
    answers.savePolicy = (body) => ({ ...(body as object), version: 4 })
    signIn(['ROLE_ENTERPRISE_ADMIN'], 'E')
    const c = useContracts()
    await c.load()
    expect(await c.savePolicy(true)).toBe(true)
    expect(toasts).toEqual(['ok:后续续签申请将自动通过'])
  })
})
