// Late-bound hooks so that the session layer does not import the router (which imports the session).

type Navigate = (location: string | { path: string; query?: Record<string, string> }, replace?: boolean) => Promise<unknown>

let routingReset: (() => void) | null = null
let navigator: Navigate | null = null

export function setRoutingReset(fn: () => void): void {
  routingReset = fn
}

export function resetRoutingState(): void {
  try {
    routingReset?.()
  } catch (error) {
    console.warn('[Session] 路由状态重置失败:', error)
  }
}

export function setNavigator(fn: Navigate): void {
  navigator = fn
}

export function navigate(location: Parameters<Navigate>[0], replace = false): Promise<unknown> {
  if (!navigator) return Promise.reject(new Error('router not ready'))
  return navigator(location, replace)
}

export function hasNavigator(): boolean {
  return navigator !== null
}
