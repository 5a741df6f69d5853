import { safeReturnPath } from './safeReturnPath'
import { RETIRED_MONITORING_PATHS } from './menuFilter'

/** The navigation target as the guard sees it. */
export interface GuardTarget {
  path: string
  fullPath: string
  query: Record<string, unknown>
  hash: string
  meta: { setTheme?: unknown; noLogin?: unknown; [key: string]: unknown }
  /** The target matches a route. */
  matched: boolean
}

export interface GuardSession {
  token: string
  /** Message of the realm check for the token, undefined when it passes. */
  realmError?: string
  isLogin: boolean
  isSuperAdmin: boolean
}

export interface GuardRouting {
  /** The registered flag (memory or "routeRegistered"). */
  registered: boolean
  markerPresent: boolean
  running: boolean
  /** "justRegisteredRoute" is set. */
  justRegistered: boolean
  homePath: string
}

export type GuardEffect =
  | 'startProgress'
  | 'applyTheme'
  | 'clearLocalSession'
  | 'setLoginTrue'
  | 'setLoginFalse'
  | 'clearProfile'
  | 'clearRegisteredFlag'
  | 'clearJustRegistered'

export interface RedirectTarget {
  path: string
  query?: Record<string, unknown>
  hash?: string
  replace?: boolean
}

export type GuardOutcome =
  /** Let the navigation through; `openTab` also opens its work tab and sets the title. */
  | { type: 'allow'; openTab: boolean }
  | { type: 'redirect'; to: RedirectTarget }
  | { type: 'register' }
  | { type: 'awaitRegistration' }

export interface GuardDecision {
  effects: GuardEffect[]
  outcome: GuardOutcome
}

export interface GuardInput {
  target: GuardTarget
  session: GuardSession
  routing: GuardRouting
  progressEnabled: boolean
}

function loginWith(fullPath: string, extra: Record<string, unknown> = {}): RedirectTarget {
  const redirect = safeReturnPath(fullPath)
  const query = redirect === undefined ? extra : { ...extra, redirect }
  return Object.keys(query).length > 0 ? { path: '/login', query } : { path: '/login' }
}

function bare(path: string): string {
  const stripped = path.replace(/\/+$/, '')
  return stripped === '' ? '/' : stripped
}

/** The before-each decision, step by step; the caller carries out the effects in order. */
export function decideNavigation(input: GuardInput): GuardDecision {
  const { target, session, routing } = input
  const effects: GuardEffect[] = []
  const done = (outcome: GuardOutcome): GuardDecision => ({ effects, outcome })

  if (input.progressEnabled) effects.push('startProgress')
  if (target.meta.setTheme) effects.push('applyTheme')

  if (target.path === '/knowledge') return done({ type: 'allow', openTab: false })

  let loggedIn = false
  if (session.token && session.realmError !== undefined) {
    effects.push('clearLocalSession')
    if (target.path !== '/login') return done({ type: 'redirect', to: loginWith(target.fullPath, { session: 'expired' }) })
  } else if (!session.token) {
    if (target.path !== '/login' && !target.meta.noLogin) {
      effects.push('setLoginFalse', 'clearProfile')
      return done({ type: 'redirect', to: loginWith(target.fullPath) })
    }
  } else {
    if (!session.isLogin) effects.push('setLoginTrue')
    loggedIn = true
  }

  const registered = routing.registered && routing.markerPresent
  if (target.path === '/') {
    if (!loggedIn) return done({ type: 'redirect', to: { path: '/login' } })
    if (registered) return done({ type: 'redirect', to: { path: routing.homePath } })
  }

  if (RETIRED_MONITORING_PATHS.includes(bare(target.path))) {
    return done({ type: 'redirect', to: { path: '/hj212/history', query: target.query, hash: target.hash } })
  }

  if (loggedIn && !routing.justRegistered && !registered) {
    if (routing.registered && !routing.markerPresent) effects.push('clearRegisteredFlag')
    return done({ type: routing.running ? 'awaitRegistration' : 'register' })
  }

  if (loggedIn && session.isSuperAdmin && target.path === '/org-guide' && routing.homePath && routing.homePath !== '/org-guide') {
    return done({ type: 'redirect', to: { path: routing.homePath } })
  }

  if (routing.justRegistered) {
    effects.push('clearJustRegistered')
    if (target.matched) return done({ type: 'allow', openTab: true })
    return done({ type: 'redirect', to: { path: routing.homePath } })
  }

  if (target.matched) return done({ type: 'allow', openTab: true })
  return done({ type: 'redirect', to: { path: '/404' } })
}

/** Super administrators carry the role in `roles`, `role` or their organisation's roles. */
export function isSuperAdmin(profile: Record<string, unknown> | null | undefined): boolean {
  if (!profile) return false
  const texts: unknown[] = []
  const collect = (value: unknown) => {
    if (Array.isArray(value)) texts.push(...value)
    else texts.push(value)
  }
  collect(profile.roles)
  collect(profile.role)
  const org = profile.organization
  if (org && typeof org === 'object') collect((org as Record<string, unknown>).roles)
  return texts.some(
    (text) => typeof text === 'string' && text.split(/[\s,]+/).some((part) => part.toUpperCase() === 'ROLE_SUPER_ADMIN'),
  )
}
