// What the router does with a failure inside a guard or a registration.

export interface RouteFailure {
  message?: unknown
  kind?: unknown
  /** Set once the failure has been shown to the user. */
  shown?: unknown
}

export type RouteErrorOutcome =
  | { type: 'expired' }
  | { type: 'dialog'; title: string; message: string; button: string }
  | { type: 'silent' }

const DEFAULT_TEXTS: Readonly<Record<string, string>> = {
  '403': '抱歉，您没有权限访问此页面',
  '404': '抱歉，您访问的页面不存在',
  '500': '抱歉，服务器出现了问题，请稍后再试',
}

export function errorClassOf(kind: unknown): string {
  if (kind === 'permission') return '403'
  if (kind === 'notFound') return '404'
  return '500'
}

export interface RouteErrorChecks {
  isAuthFailure: (error: unknown) => boolean
  isCancelled: (error: unknown) => boolean
}

export function routeErrorOutcome(error: unknown, checks: RouteErrorChecks): RouteErrorOutcome {
  if (checks.isAuthFailure(error)) return { type: 'expired' }
  const failure = (error && typeof error === 'object' ? error : {}) as RouteFailure
  if (checks.isCancelled(error) || failure.shown === true) return { type: 'silent' }
  const cls = errorClassOf(failure.kind)
  const own = typeof failure.message === 'string' ? failure.message.trim() : ''
  const message = own || DEFAULT_TEXTS[cls] || '访问出错 (' + cls + ')'
  return { type: 'dialog', title: '错误提示', message, button: '返回首页' }
}

export const EXCEPTION_TEXTS: Readonly<Record<'403' | '404' | '500', string>> = Object.freeze({
  '403': '抱歉，您没有权限访问此页面',
  '404': '抱歉，您访问的页面不存在',
  '500': '抱歉，服务器出错了',
})
