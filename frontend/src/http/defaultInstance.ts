import type { AxiosInstance, InternalAxiosRequestConfig } from 'axios'
import { CLIENT_REALM } from '@/shell/identity'

const UNAUTHENTICATED_CALL = /auth-service\/(?:login|saas-refresh)(?:[/?]|$)/

export interface DefaultInstanceDeps {
  storedToken(): string
  realmCheck(token: string): string | undefined
}

/** Request step for code that sends through axios' shared default instance. */
export function stampDefaultRequest(
  config: InternalAxiosRequestConfig,
  deps: DefaultInstanceDeps,
): InternalAxiosRequestConfig {
  config.headers.set('X-App-Client', CLIENT_REALM)
  const token = deps.storedToken()
  const url = config.url ?? ''
  if (token && !UNAUTHENTICATED_CALL.test(url)) {
    const problem = deps.realmCheck(token)
    if (problem) throw new Error(problem)
    config.headers.set('Authorization', 'Bearer ' + token)
  }
  return config
}

let installed = false

export function installDefaultInstanceInterceptor(instance: AxiosInstance, deps: DefaultInstanceDeps): void {
  if (installed) return
  installed = true
  instance.interceptors.request.use((config) => stampDefaultRequest(config, deps))
}
