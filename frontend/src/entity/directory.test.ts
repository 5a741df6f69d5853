import { describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { createEntityDirectory, scopeKey, type EntityIdentity } from './directory'
import { organizationLoader, stationLoader, type EntityHttp } from './loaders'

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function setup(identity: EntityIdentity | null = { userCode: 'u1', orgCode: 'O1', accessToken: 't1' }) {
  const who = reactive({ current: identity as EntityIdentity | null })
  let clock = 100000
  const station = vi.fn(async (): Promise<unknown> => [
    { code: 'S1', name: '东湖站（S1）', orgCode: 'O1' },
    { code: ' S2 ', name: '西站' },
    { code: 'S3', name: '站点名称暂不可用' },
    { code: '', name: '无码' },
    { code: 'S2', name: '西站新名' },
  ])
  const organization = vi.fn(async (): Promise<unknown> => [{ code: 'O1', name: '甲', orgType: 'OPERATOR' }])
  const directory = createEntityDirectory({
    identity: () => who.current,
    loaders: { station, organization },
    now: () => clock,
  })
  return { directory, who, station, organization, advance: (ms: number) => (clock += ms) }
}

describe('entity directory', () => {
  it('has no scope without a user code and then loads nothing', async () => {
    expect(scopeKey({ orgCode: 'O' })).toBeNull()
    const t = setup(null)
    await t.directory.ensure('station')
    expect(t.station).not.toHaveBeenCalled()
    expect(t.directory.scope.value).toBeNull()
  })

  it('keeps one clean entry per code, the later item winning', async () => {
    const t = setup()
    await t.directory.ensure('station')
    expect(t.directory.state.station.rows).toEqual([
      { code: 'S1', name: '东湖站', orgCode: 'O1' },
      { code: 'S2', name: '西站新名' },
    ])
    expect(t.directory.name('station', ' S1')).toBe('东湖站')
    expect(t.directory.name('organization', 'S1')).toBe('')
    expect(t.directory.state.station).toMatchObject({ loading: false, error: '', loadedAt: 100000 })
  })

  it('loads a kind at most once a minute unless forced, and shares a running load', async () => {
    const t = setup()
    await Promise.all([t.directory.ensure('station'), t.directory.ensure('station')])
    expect(t.station).toHaveBeenCalledTimes(1)
    t.advance(59999)
    await t.directory.ensure('station')
    expect(t.station).toHaveBeenCalledTimes(1)
    await t.directory.ensure('station', true)
    expect(t.station).toHaveBeenCalledTimes(2)
    t.advance(60000)
    await t.directory.ensure('station')
    expect(t.station).toHaveBeenCalledTimes(3)
  })

  it('records a failure and does not repeat it within a minute', async () => {
    const t = setup()
    t.station.mockRejectedValueOnce(new Error('down'))
    await t.directory.ensure('station')
    expect(t.directory.state.station).toMatchObject({ rows: [], error: '名称加载失败', loading: false })
    await t.directory.ensure('station')
    expect(t.station).toHaveBeenCalledTimes(1)
    await t.directory.ensure('station', true)
    expect(t.directory.state.station.error).toBe('')
    expect(t.directory.state.station.rows).toHaveLength(2)
  })

  it('treats a result that is not a list as a failure', async () => {
    const t = setup()
    t.station.mockResolvedValueOnce({ rows: [] })
    await t.directory.ensure('station')
    expect(t.directory.state.station.error).toBe('名称加载失败')
  })

  it('empties both kinds when the identity changes and ignores loads of the old one', async () => {
    const t = setup()
    await t.directory.ensure('station')
    await t.directory.ensure('organization')
    const slow = deferred<unknown>()
    t.station.mockReturnValueOnce(slow.promise)
    const pending = t.directory.ensure('station', true)
    t.who.current = { userCode: 'u2', orgCode: 'O9', accessToken: 't2' }
    await nextTick()
    expect(t.directory.state.station).toMatchObject({ rows: [], loading: false, loadedAt: 0 })
    expect(t.directory.state.organization.rows).toEqual([])
    expect(t.directory.name('station', 'S1')).toBe('')
    slow.resolve([{ code: 'S1', name: '旧用户的站' }])
    await pending
    expect(t.directory.state.station.rows).toEqual([])
    await t.directory.ensure('station')
    expect(t.directory.name('station', 'S1')).toBe('东湖站')
  })

  it('notices a new token as a new scope', async () => {
    const t = setup()
    const before = t.directory.scope.value
    t.who.current = { userCode: 'u1', orgCode: 'O1', accessToken: 't-refreshed' }
    expect(t.directory.scope.value).not.toBe(before)
  })
})

function fakeHttp(answers: Record<string, unknown>): EntityHttp & { urls: string[] } {
  const urls: string[] = []
  return {
    urls,
    async get(options) {
      urls.push(options.url)
      expect(options).toMatchObject({ showErrorMessage: false, retry: false })
      const answer = answers[options.url]
      if (answer instanceof Error) throw answer
      return answer
    },
  }
}

describe('name loaders', () => {
  it('reads the simple station list', async () => {
    const http = fakeHttp({ 'station-service/stations/simple': { code: 200, data: [{ stationCode: 'S1', stationName: '东湖站', orgCode: 'O1' }] } })
    await expect(stationLoader(http)({})).resolves.toEqual([{ code: 'S1', name: '东湖站', orgCode: 'O1' }])
  })

  it.each([
    [{ code: 500, data: [] }, '名称查询失败'],
    [{ code: 200, data: { list: [] } }, '站点名称响应无效'],
  ])('station answer %o fails with %s', async (answer, message) => {
    await expect(stationLoader(fakeHttp({ 'station-service/stations/simple': answer }))({})).rejects.toThrow(message)
  })

  const identity = { userCode: 'u', orgCode: 'O1', orgName: '本单位', platformCode: 'P 1' }
  const orgsUrl = 'auth-service/org-switch/current-user-orgs'
  const activeUrl = 'auth-service/organizations/P%201/enterprises/active'

  it('puts the own organisation first, then accessible ones, then active enterprises', async () => {
    const http = fakeHttp({
      [orgsUrl]: { code: 200, data: { accessibleOrganizations: [{ orgCode: 'O2', orgName: '乙', orgType: 'OPERATOR' }] } },
      [activeUrl]: { code: 200, data: [{ orgCode: 'E1', orgName: '丙企业' }] },
    })
    await expect(organizationLoader(http)(identity)).resolves.toEqual([
      { code: 'O1', name: '本单位', orgType: undefined },
      { code: 'O2', name: '乙', orgType: 'OPERATOR' },
      { code: 'E1', name: '丙企业', orgType: 'ENTERPRISE' },
    ])
    expect(http.urls).toEqual([orgsUrl, activeUrl])
  })

  it('counts a failed request as empty, and fails only when all fail without an own organisation', async () => {
    const http = fakeHttp({ [orgsUrl]: new Error('down'), [activeUrl]: { code: 200, data: [] } })
    await expect(organizationLoader(http)({ ...identity, orgName: '' })).resolves.toEqual([])
    const down = fakeHttp({ [orgsUrl]: new Error('down'), [activeUrl]: { code: 503 } })
    await expect(organizationLoader(down)({ ...identity, orgName: '' })).rejects.toThrow('单位名称查询失败')
    await expect(organizationLoader(down)(identity)).resolves.toHaveLength(1)
  })

  it('skips the enterprise request without a platform code, counting it as an empty list', async () => {
    const http = fakeHttp({ [orgsUrl]: { code: 200, data: { accessibleOrgs: [] } } })
    await expect(organizationLoader(http)({ userCode: 'u' })).resolves.toEqual([])
    expect(http.urls).toEqual([orgsUrl])
    // only one list failed: the missing second one is empty, not failed
    const down = fakeHttp({ [orgsUrl]: new Error('down') })
    await expect(organizationLoader(down)({ userCode: 'u' })).resolves.toEqual([])
  })

  it('rejects answers whose lists are not lists', async () => {
    const http = fakeHttp({ [orgsUrl]: { code: 200, data: { accessibleOrgs: 'x' } }, [activeUrl]: { code: 200, data: [] } })
    await expect(organizationLoader(http)(identity)).rejects.toThrow('单位名称响应无效')
  })
})
