import { describe, expect, it } from 'vitest'
import { AxiosError } from 'axios'
import { isAuthFailure, isErrorEnvelope, normalizeFailure } from './normalize'

function httpFailure(status: number, data: unknown) {
  return { response: { status, data, headers: {} } }
}

describe('normalizeFailure', () => {
  const cases: Array<{
    name: string
    failure: unknown
    errorCode: string
    kind: string
    code: number
    message: string
    action?: string
  }> = [
    {
      name: 'envelope 1107 on HTTP 200 takes the default name for its code',
      failure: httpFailure(200, { code: 1107, message: '站点A不可访问' }),
      errorCode: 'STATION_ACCESS_DENIED',
      kind: 'permission',
      code: 1107,
      message: '站点A不可访问',
      action: '联系管理员',
    },
    {
      name: 'HTTP 403 with a name of another code falls back to the status default',
      failure: httpFailure(403, { errorCode: 'DEVICE_NOT_FOUND', message: '无权访问设备' }),
      errorCode: 'ACCESS_DENIED',
      kind: 'permission',
      code: 403,
      message: '无权访问设备',
      action: '联系管理员',
    },
    {
      name: 'HTTP 401 organisation token keeps its own name',
      failure: httpFailure(401, { errorCode: 'ORGANIZATION_TOKEN_INVALID' }),
      errorCode: 'ORGANIZATION_TOKEN_INVALID',
      kind: 'credential',
      code: 401,
      message: '组织访问令牌无效，请更新访问令牌',
    },
    {
      name: 'HTML error page gives the status default',
      failure: httpFailure(502, '<html>bad gateway</html>'),
      errorCode: 'BAD_GATEWAY',
      kind: 'server',
      code: 502,
      message: '服务连接异常，请稍后重试',
    },
    {
      name: 'proxy error envelope keeps its message',
      failure: httpFailure(502, { code: 502, message: '  无法连接服务器  ', success: false }),
      errorCode: 'BAD_GATEWAY',
      kind: 'server',
      code: 502,
      message: '无法连接服务器',
    },
    {
      name: 'digits in text count as the code; msg is the message fallback',
      failure: httpFailure(200, { code: '1108', msg: '没有站点' }),
      errorCode: 'NO_ACCESSIBLE_STATION',
      kind: 'permission',
      code: 1108,
      message: '没有站点',
      action: '联系管理员',
    },
    {
      name: 'textual code is an error name',
      failure: httpFailure(200, { code: 'PLATFORM_MISMATCH', success: false }),
      errorCode: 'PLATFORM_MISMATCH',
      kind: 'permission',
      code: 403,
      message: '当前账号不属于该区域，请通过邀请链接或统一登录入口进入',
      action: '联系管理员',
    },
    {
      name: 'an unknown name is kept; kind from the code',
      failure: httpFailure(200, { code: 4321, errorCode: 'SOMETHING_ODD', message: '奇怪' }),
      errorCode: 'SOMETHING_ODD',
      kind: 'business',
      code: 4321,
      message: '奇怪',
    },
    {
      name: 'unknown name with a 5xx status is a server failure',
      failure: httpFailure(599, { errorCode: 'ODD' }),
      errorCode: 'ODD',
      kind: 'server',
      code: 599,
      message: '操作未完成，请稍后重试',
    },
    {
      name: 'a timeout',
      failure: new AxiosError('timeout of 15000ms exceeded', 'ECONNABORTED', undefined, {}),
      errorCode: 'REQUEST_TIMEOUT',
      kind: 'timeout',
      code: 408,
      message: '请求超时，请稍后重试',
    },
    {
      name: 'a network failure',
      failure: new AxiosError('Network Error', 'ERR_NETWORK', undefined, {}),
      errorCode: 'NETWORK_ERROR',
      kind: 'network',
      code: 0,
      message: '网络连接失败，请检查网络后重试',
    },
    {
      name: 'a cancellation',
      failure: new AxiosError('canceled', 'ERR_CANCELED'),
      errorCode: 'REQUEST_CANCELLED',
      kind: 'cancelled',
      code: -1,
      message: '请求已取消',
    },
    {
      name: 'any thrown error keeps its message',
      failure: new Error('出错了'),
      errorCode: 'UNKNOWN_ERROR',
      kind: 'unknown',
      code: -1,
      message: '出错了',
    },
    {
      name: 'a failure with its own numeric code',
      failure: { code: 502, message: '登录状态刷新响应异常，请稍后重试' },
      errorCode: 'BAD_GATEWAY',
      kind: 'server',
      code: 502,
      message: '登录状态刷新响应异常，请稍后重试',
    },
  ]

  it.each(cases)('$name', ({ failure, errorCode, kind, code, message, action }) => {
    const error = normalizeFailure(failure)
    expect(error.errorCode).toBe(errorCode)
    expect(error.kind).toBe(kind)
    expect(error.code).toBe(code)
    expect(error.message).toBe(message)
    expect(error.action).toBe(action)
    expect(error.cause).toBe(failure)
  })

  it('records the HTTP status as status and statusCode', () => {
    const error = normalizeFailure(httpFailure(409, {}))
    expect(error.status).toBe(409)
    expect(error.statusCode).toBe(409)
    expect(error.errorCode).toBe('CONFLICT')
  })

  it('returns an already normalised error unchanged', () => {
    const first = normalizeFailure(httpFailure(404, {}))
    expect(normalizeFailure(first)).toBe(first)
  })
})

describe('isAuthFailure', () => {
  it.each([
    [httpFailure(401, {}), true],
    [httpFailure(200, { code: 401 }), true],
    [httpFailure(401, { errorCode: 'ORGANIZATION_TOKEN_INVALID' }), false],
    [httpFailure(401, { errorCode: 'LOGIN_FAILED' }), false],
    [httpFailure(500, { code: 401 }), false],
    [httpFailure(403, {}), false],
  ])('case %#', (failure, expected) => {
    expect(isAuthFailure(normalizeFailure(failure))).toBe(expected)
  })
})

describe('isErrorEnvelope', () => {
  it.each([
    [{ code: 200, data: 1 }, false],
    [{ code: 0 }, false],
    [{ code: 204 }, false],
    [{ code: '200' }, false],
    [{ code: 201 }, false],
    [{ code: 1107 }, true],
    [{ code: '500' }, true],
    [{ success: false }, true],
    [{ errorCode: 'X', code: 200 }, true],
    [{ errorCode: '' }, false],
    [{ data: [] }, false],
    ['text', false],
  ])('%j → %s', (body, expected) => {
    expect(isErrorEnvelope(body)).toBe(expected)
  })
})
