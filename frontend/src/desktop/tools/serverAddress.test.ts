import { describe, expect, it } from 'vitest'
import { checkServerAddress, serverOriginOrNull } from './serverAddress'

describe('checkServerAddress', () => {
  it.each([
    ['https://ops.example.com', 'https://ops.example.com'],
    ['  HTTPS://Ops.Example.com:443/api/ ', 'https://ops.example.com'],
    ['https://ops.example.com:8443/api', 'https://ops.example.com:8443'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080'],
    ['http://localhost:9000/', 'http://localhost:9000'],
    ['http://[::1]:9000', 'http://[::1]:9000'],
  ])('accepts %s', (text, origin) => {
    expect(checkServerAddress(text)).toBe(origin)
  })

  it.each([
    ['ftp://ops.example.com', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https://ops.example.com/?a=1', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https://ops.example.com/#x', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https://ops.example.com:0', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https://user:pw@ops.example.com', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https:\\\\ops.example.com', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['ops.example.com', '请输入有效的服务器地址，不含账号、参数或片段'],
    ['https://ops.example.com/app', '服务器地址不能包含业务页面路径'],
    ['https://ops.example.com/api/v2', '服务器地址不能包含业务页面路径'],
    ['http://192.168.1.5', '远程服务器必须使用 HTTPS；HTTP 仅限本机调试'],
    ['http://0x7f.0.0.1:8080', '远程服务器必须使用 HTTPS；HTTP 仅限本机调试'],
    ['http://127.1:8080', '远程服务器必须使用 HTTPS；HTTP 仅限本机调试'],
  ])('refuses %s', (text, message) => {
    expect(() => checkServerAddress(text)).toThrow(message)
  })

  it('treats the same origin in another spelling as unchanged', () => {
    expect(serverOriginOrNull('https://ops.example.com/api')).toBe(serverOriginOrNull('https://OPS.example.com/'))
    expect(serverOriginOrNull(undefined)).toBeNull()
  })
})
