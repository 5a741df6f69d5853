import { describe, expect, it } from 'vitest'
import { AxiosHeaders, type InternalAxiosRequestConfig } from 'axios'
import { stampDefaultRequest } from './defaultInstance'

const config = (url: string) => ({ url, headers: new AxiosHeaders() }) as InternalAxiosRequestConfig

describe('shared default instance', () => {
  it('adds the client and the stored token outside login and refresh', () => {
    const deps = { storedToken: () => 'tok', realmCheck: () => undefined }
    const plain = stampDefaultRequest(config('/api/station-service/x'), deps)
    expect(plain.headers.get('X-App-Client')).toBe('BUSINESS')
    expect(plain.headers.get('Authorization')).toBe('Bearer tok')
    const refresh = stampDefaultRequest(config('/api/auth-service/saas-refresh'), deps)
    expect(refresh.headers.get('Authorization')).toBeUndefined()
    expect(refresh.headers.get('X-App-Client')).toBe('BUSINESS')
  })

  it('fails with the realm message for a token of another realm', () => {
    expect(() =>
      stampDefaultRequest(config('/api/x'), { storedToken: () => 'tok', realmCheck: () => '平台管理账号请前往平台管理端登录' }),
    ).toThrow('平台管理账号请前往平台管理端登录')
  })
})
