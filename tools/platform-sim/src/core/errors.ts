// The platform's error names with their codes and default messages.
export interface CatalogueEntry {
  code: number;
  message: string;
}

export const CATALOGUE: Record<string, CatalogueEntry> = {
  BAD_REQUEST: { code: 400, message: "请求参数有误，请检查后重试" },
  UNAUTHENTICATED: { code: 401, message: "登录已过期，请重新登录" },
  ACCESS_DENIED: { code: 403, message: "您没有权限执行此操作，请联系管理员" },
  NOT_FOUND: { code: 404, message: "请求的内容不存在或已删除" },
  METHOD_NOT_ALLOWED: { code: 405, message: "此接口不支持当前请求方式" },
  REQUEST_TIMEOUT: { code: 408, message: "请求超时，请稍后重试" },
  CONFLICT: { code: 409, message: "数据状态已变化，请刷新后重试" },
  PAYLOAD_TOO_LARGE: { code: 413, message: "提交内容过大，请减小文件或数据量" },
  VALIDATION_FAILED: { code: 422, message: "提交内容不符合要求，请检查后重试" },
  TOO_MANY_REQUESTS: { code: 429, message: "操作过于频繁，请稍后再试" },
  INTERNAL_ERROR: { code: 500, message: "服务器出现了问题，请稍后再试" },
  BAD_GATEWAY: { code: 502, message: "服务连接异常，请稍后重试" },
  SERVICE_UNAVAILABLE: { code: 503, message: "服务暂时不可用，请稍后重试" },
  GATEWAY_TIMEOUT: { code: 504, message: "服务响应超时，请稍后重试" },
  FILE_OPERATION_FAILED: { code: 602, message: "文件操作失败，请稍后重试" },
  DATA_EXISTS: { code: 700, message: "数据已存在，请勿重复提交" },
  DATA_NOT_EXISTS: { code: 701, message: "数据不存在或已删除" },
  INVALID_WORKFLOW_STATE: { code: 702, message: "当前状态不允许执行此操作" },
  ASSIGNEE_SCOPE_DENIED: { code: 703, message: "该人员不在允许的任务执行范围内" },
  BUSINESS_RULE_VIOLATION: { code: 800, message: "当前条件不满足操作要求" },
  DEVICE_NOT_FOUND: { code: 1000, message: "设备不存在或已删除" },
  RESOURCE_NOT_FOUND: { code: 1002, message: "记录不存在或已删除" },
  STATION_ROLE_DENIED: { code: 1106, message: "当前站点角色无权执行此操作" },
  STATION_ACCESS_DENIED: { code: 1107, message: "您没有权限访问此站点，请联系站点负责人" },
  NO_ACCESSIBLE_STATION: { code: 1108, message: "尚未分配可访问站点，请联系管理员" },
  LEDGER_EXECUTOR_ORG_MISMATCH: { code: 1511, message: "执行人所属单位与当前台账要求不符" },
  LEDGER_PLATFORM_ADMIN_READONLY: { code: 1513, message: "平台管理端仅可查看台账，请使用企业业务端执行" },
  RESOURCE_ORG_MISMATCH: { code: 1514, message: "该记录不属于当前组织的操作范围" },
  SESSION_EXPIRED: { code: 401, message: "登录已过期，请重新登录" },
  LOGIN_FAILED: { code: 401, message: "账号或密码不正确，请检查后重试" },
  ORGANIZATION_TOKEN_INVALID: { code: 401, message: "组织访问令牌无效，请更新访问令牌" },
  CLIENT_REALM_MISMATCH: { code: 403, message: "当前账号或操作不属于本端，请使用对应登录入口" },
  PLATFORM_MISMATCH: { code: 403, message: "当前账号不属于该区域，请通过邀请链接或统一登录入口进入" },
  FAIL_CLOSED_NO_PLATFORM: { code: 403, message: "当前登录身份缺少平台信息，请联系管理员" },
  DEVICE_SCOPE_DENIED: { code: 403, message: "您尚未被授权维护该设备，请联系站点负责人分配设备范围" },
  ORG_SCOPE_DENIED: { code: 403, message: "您没有权限操作该组织的数据，请联系管理员" },
};

// The name the platform uses for a bare HTTP status.
const DEFAULT_FOR_STATUS: Record<number, string> = {};
for (const [name, entry] of Object.entries(CATALOGUE)) {
  if (!(entry.code in DEFAULT_FOR_STATUS)) DEFAULT_FOR_STATUS[entry.code] = name;
}

export function defaultNameForStatus(status: number): string | undefined {
  return DEFAULT_FOR_STATUS[status];
}

export class ApiError extends Error {
  readonly errorCode: string;
  readonly code: number;
  readonly status: number;

  constructor(errorCode: string, message?: string, status?: number) {
    const entry = CATALOGUE[errorCode];
    if (!entry) throw new Error(`platform-sim: unknown error name ${errorCode}`);
    super(message ?? entry.message);
    this.errorCode = errorCode;
    this.code = entry.code;
    // Business codes (600 and up) travel with HTTP 200 and the code in the envelope;
    // a different HTTP status would make the client rename the error after the status.
    this.status = status ?? (entry.code >= 400 && entry.code <= 599 ? entry.code : 200);
  }
}

export const fail = (errorCode: string, message?: string, status?: number): never => {
  throw new ApiError(errorCode, message, status);
};
