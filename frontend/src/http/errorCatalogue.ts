export type ErrorKind =
  | 'validation'
  | 'auth'
  | 'credential'
  | 'permission'
  | 'notFound'
  | 'request'
  | 'timeout'
  | 'conflict'
  | 'rateLimit'
  | 'server'
  | 'business'
  | 'network'
  | 'cancelled'
  | 'unknown'

export interface CatalogueEntry {
  readonly name: string
  readonly code: number
  readonly kind: ErrorKind
  readonly isDefault: boolean
  readonly message: string
  readonly action?: string
}

const ADMIN = '联系管理员'

// [name, code, kind, default for its code, message, action]
const ROWS: ReadonlyArray<[string, number, ErrorKind, boolean, string, string?]> = [
  ['BAD_REQUEST', 400, 'validation', true, '请求参数有误，请检查后重试'],
  ['UNAUTHENTICATED', 401, 'auth', true, '登录已过期，请重新登录'],
  ['ACCESS_DENIED', 403, 'permission', true, '您没有权限执行此操作，请联系管理员', ADMIN],
  ['NOT_FOUND', 404, 'notFound', true, '请求的内容不存在或已删除'],
  ['METHOD_NOT_ALLOWED', 405, 'request', true, '此接口不支持当前请求方式'],
  ['REQUEST_TIMEOUT', 408, 'timeout', true, '请求超时，请稍后重试'],
  ['CONFLICT', 409, 'conflict', true, '数据状态已变化，请刷新后重试'],
  ['PAYLOAD_TOO_LARGE', 413, 'validation', true, '提交内容过大，请减小文件或数据量'],
  ['VALIDATION_FAILED', 422, 'validation', true, '提交内容不符合要求，请检查后重试'],
  ['TOO_MANY_REQUESTS', 429, 'rateLimit', true, '操作过于频繁，请稍后再试'],
  ['INTERNAL_ERROR', 500, 'server', true, '服务器出现了问题，请稍后再试'],
  ['BAD_GATEWAY', 502, 'server', true, '服务连接异常，请稍后重试'],
  ['SERVICE_UNAVAILABLE', 503, 'server', true, '服务暂时不可用，请稍后重试'],
  ['GATEWAY_TIMEOUT', 504, 'timeout', true, '服务响应超时，请稍后重试'],
  ['FILE_OPERATION_FAILED', 602, 'business', true, '文件操作失败，请稍后重试'],
  ['DATA_EXISTS', 700, 'conflict', true, '数据已存在，请勿重复提交'],
  ['DATA_NOT_EXISTS', 701, 'notFound', true, '数据不存在或已删除'],
  ['INVALID_WORKFLOW_STATE', 702, 'conflict', true, '当前状态不允许执行此操作'],
  ['ASSIGNEE_SCOPE_DENIED', 703, 'permission', true, '该人员不在允许的任务执行范围内', ADMIN],
  ['BUSINESS_RULE_VIOLATION', 800, 'business', true, '当前条件不满足操作要求'],
  ['DEVICE_NOT_FOUND', 1000, 'notFound', true, '设备不存在或已删除'],
  ['RESOURCE_NOT_FOUND', 1002, 'notFound', true, '记录不存在或已删除'],
  ['STATION_ROLE_DENIED', 1106, 'permission', true, '当前站点角色无权执行此操作', ADMIN],
  ['STATION_ACCESS_DENIED', 1107, 'permission', true, '您没有权限访问此站点，请联系站点负责人', ADMIN],
  ['NO_ACCESSIBLE_STATION', 1108, 'permission', true, '尚未分配可访问站点，请联系管理员', ADMIN],
  ['LEDGER_EXECUTOR_ORG_MISMATCH', 1511, 'permission', true, '执行人所属单位与当前台账要求不符', ADMIN],
  ['LEDGER_PLATFORM_ADMIN_READONLY', 1513, 'permission', true, '平台管理端仅可查看台账，请使用企业业务端执行', ADMIN],
  ['RESOURCE_ORG_MISMATCH', 1514, 'permission', true, '该记录不属于当前组织的操作范围', ADMIN],
  ['SESSION_EXPIRED', 401, 'auth', false, '登录已过期，请重新登录'],
  ['LOGIN_FAILED', 401, 'auth', false, '账号或密码不正确，请检查后重试'],
  ['ORGANIZATION_TOKEN_INVALID', 401, 'credential', false, '组织访问令牌无效，请更新访问令牌'],
  ['CLIENT_REALM_MISMATCH', 403, 'permission', false, '当前账号或操作不属于本端，请使用对应登录入口', ADMIN],
  ['PLATFORM_MISMATCH', 403, 'permission', false, '当前账号不属于该区域，请通过邀请链接或统一登录入口进入', ADMIN],
  ['FAIL_CLOSED_NO_PLATFORM', 403, 'permission', false, '当前登录身份缺少平台信息，请联系管理员', ADMIN],
  ['DEVICE_SCOPE_DENIED', 403, 'permission', false, '您尚未被授权维护该设备，请联系站点负责人分配设备范围', ADMIN],
  ['ORG_SCOPE_DENIED', 403, 'permission', false, '您没有权限操作该组织的数据，请联系管理员', ADMIN],
  ['NETWORK_ERROR', 0, 'network', false, '网络连接失败，请检查网络后重试'],
  ['REQUEST_CANCELLED', -1, 'cancelled', false, '请求已取消'],
  ['UNKNOWN_ERROR', -1, 'unknown', false, '操作未完成，请稍后重试'],
]

const byName = new Map<string, CatalogueEntry>()
const defaultByCode = new Map<number, CatalogueEntry>()

for (const [name, code, kind, isDefault, message, action] of ROWS) {
  const entry: CatalogueEntry = Object.freeze({ name, code, kind, isDefault, message, action })
  byName.set(name, entry)
  if (isDefault) defaultByCode.set(code, entry)
}

export function catalogueEntry(name: string | undefined | null): CatalogueEntry | undefined {
  return name ? byName.get(name) : undefined
}

export function defaultEntryFor(code: number | undefined | null): CatalogueEntry | undefined {
  return typeof code === 'number' ? defaultByCode.get(code) : undefined
}

export const FALLBACK_MESSAGE = '操作未完成，请稍后重试'
export const SESSION_EXPIRED_MESSAGE = '登录已过期，请重新登录'
