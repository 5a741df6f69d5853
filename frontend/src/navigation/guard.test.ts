import { describe, expect, it } from 'vitest'
import { decideNavigation, isSuperAdmin, type GuardInput } from './guard'

function input(overrides: {
  path?: string
  fullPath?: string
  query?: Record<string, unknown>
  hash?: string
  meta?: Record<string, unknown>
  matched?: boolean
  token?: string
  realmError?: string
  isLogin?: boolean
  isSuperAdmin?: boolean
  registered?: boolean
  markerPresent?: boolean
  running?: boolean
  justRegistered?: boolean
  progress?: boolean
}): GuardInput {
  const path = overrides.path ?? '/station'
  return {
    target: {
      path,
      fullPath: overrides.fullPath ?? path,
      query: overrides.query ?? {},
      hash: overrides.hash ?? '',
      meta: overrides.meta ?? {},
      matched: overrides.matched ?? true,
    },
    session: {
      token: overrides.token ?? 'tok',
      realmError: overrides.realmError,
      isLogin: overrides.isLogin ?? true,
      isSuperAdmin: overrides.isSuperAdmin ?? false,
    },
    routing: {
      registered: overrides.registered ?? true,
      markerPresent: overrides.markerPresent ?? true,
      running: overrides.running ?? false,
      justRegistered: overrides.justRegistered ?? false,
      homePath: '/dashboard/console',
    },
    progressEnabled: overrides.progress ?? false,
  }
}

describe('navigation guard decisions', () => {
  it('sends a logged-out visitor to login with the return path', () => {
    const decision = decideNavigation(input({ token: '', path: '/station', matched: false }))
    expect(decision.outcome).toEqual({ type: 'redirect', to: { path: '/login', query: { redirect: '/station' } } })
    expect(decision.effects).toEqual(['setLoginFalse', 'clearProfile'])
  })

  it('omits an unsafe return path', () => {
    const decision = decideNavigation(input({ token: '', path: '/a/../b', fullPath: '/a/../b' }))
    expect(decision.outcome).toEqual({ type: 'redirect', to: { path: '/login' } })
  })

  it('lets public pages and the login page through without a session', () => {
    expect(decideNavigation(input({ token: '', path: '/verify', meta: { noLogin: true } })).outcome).toEqual({ type: 'allow', openTab: true })
    expect(decideNavigation(input({ token: '', path: '/login', meta: { setTheme: true } }))).toEqual({
      effects: ['applyTheme'],
      outcome: { type: 'allow', openTab: true },
    })
  })

  it('opens the knowledge base at once', () => {
    expect(decideNavigation(input({ token: '', path: '/knowledge', progress: true }))).toEqual({
      effects: ['startProgress'],
      outcome: { type: 'allow', openTab: false },
    })
  })

  it('ends a session whose token belongs elsewhere', () => {
    const decision = decideNavigation(input({ realmError: 'x', path: '/ledger/inspection', fullPath: '/ledger/inspection?s=1' }))
    expect(decision.effects).toEqual(['clearLocalSession'])
    expect(decision.outcome).toEqual({
      type: 'redirect',
      to: { path: '/login', query: { session: 'expired', redirect: '/ledger/inspection?s=1' } },
    })
    const onLogin = decideNavigation(input({ realmError: 'x', path: '/login' }))
    expect(onLogin.outcome).toEqual({ type: 'allow', openTab: true })
  })

  it('marks the session logged in when a token is present', () => {
    expect(decideNavigation(input({ isLogin: false })).effects).toEqual(['setLoginTrue'])
  })

  it.each([
    [{ registered: true }, { type: 'redirect', to: { path: '/dashboard/console' } }],
    [{ registered: false }, { type: 'register' }],
    [{ registered: true, markerPresent: false }, { type: 'register' }],
  ])('root with %o gives %o', (routing, outcome) => {
    expect(decideNavigation(input({ path: '/', ...routing })).outcome).toEqual(outcome)
  })

  it('moves the old monitoring addresses to the history page', () => {
    const decision = decideNavigation(input({ path: '/station/hj212/', query: { mn: '1' }, hash: '#x' }))
    expect(decision.outcome).toEqual({ type: 'redirect', to: { path: '/hj212/history', query: { mn: '1' }, hash: '#x' } })
  })

  it('registers after a reload: the stale flag is cleared first', () => {
    const decision = decideNavigation(input({ path: '/ledger/inspection', matched: false, registered: true, markerPresent: false }))
    expect(decision.effects).toEqual(['clearRegisteredFlag'])
    expect(decision.outcome).toEqual({ type: 'register' })
  })

  it('waits for a registration that is already running', () => {
    expect(decideNavigation(input({ registered: false, running: true })).outcome).toEqual({ type: 'awaitRegistration' })
  })

  it('sends a super administrator away from the organisation guide', () => {
    expect(decideNavigation(input({ path: '/org-guide', isSuperAdmin: true })).outcome).toEqual({
      type: 'redirect',
      to: { path: '/dashboard/console' },
    })
    expect(decideNavigation(input({ path: '/org-guide' })).outcome).toEqual({ type: 'allow', openTab: true })
  })

  it('after a registration opens the target, or home when it does not resolve', () => {
    const hit = decideNavigation(input({ justRegistered: true, registered: true }))
    expect(hit).toEqual({ effects: ['clearJustRegistered'], outcome: { type: 'allow', openTab: true } })
    const miss = decideNavigation(input({ justRegistered: true, matched: false }))
    expect(miss.outcome).toEqual({ type: 'redirect', to: { path: '/dashboard/console' } })
  })

  it('sends unknown paths to 404 once registered', () => {
    expect(decideNavigation(input({ path: '/nowhere', matched: false })).outcome).toEqual({ type: 'redirect', to: { path: '/404' } })
  })

  it.each([
    [{ roles: ['role_super_admin'] }, true],
    [{ role: 'ROLE_USER,ROLE_SUPER_ADMIN' }, true],
    [{ organization: { roles: ['ROLE_SUPER_ADMIN'] } }, true],
    [{ roles: ['ROLE_OPERATOR_ADMIN'] }, false],
    [undefined, false],
  ])('super administrator of %o is %s', (profile, expected) => {
    expect(isSuperAdmin(profile)).toBe(expected)
  })
})
