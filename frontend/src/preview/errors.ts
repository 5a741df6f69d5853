export const PREVIEW_CANCELLED = 'DESKTOP_PREVIEW_CANCELLED'
export const PREVIEW_BLOCKED = 'DESKTOP_PREVIEW_BLOCKED'
export const PREVIEW_BOOTSTRAP_INVALID = 'DESKTOP_PREVIEW_BOOTSTRAP_INVALID'
export const PREVIEW_NATIVE_UNCONFIRMED = 'DESKTOP_PREVIEW_NATIVE_UNCONFIRMED'
export const PREVIEW_TICKET_INVALID = 'DESKTOP_PREVIEW_TICKET_INVALID'

const MESSAGES: Record<string, string> = {
  [PREVIEW_CANCELLED]: '预览身份已变更，请重新打开附件',
  [PREVIEW_BLOCKED]: '桌面预览尚未就绪，请确认登录状态或重新打开客户端',
  [PREVIEW_BOOTSTRAP_INVALID]: '桌面页面授权信息无效，请重新打开客户端',
  [PREVIEW_NATIVE_UNCONFIRMED]: '无法确认桌面预览授权，请重新打开客户端',
  [PREVIEW_TICKET_INVALID]: '桌面预览凭据无效，请重新打开客户端',
}

export function previewMessage(code: string): string {
  return MESSAGES[code] ?? '桌面预览不可用，请重新打开客户端'
}

export class PreviewError extends Error {
  readonly code: string
  constructor(code: string) {
    super(previewMessage(code))
    this.code = code
    this.name = code === PREVIEW_CANCELLED ? 'AbortError' : 'PreviewError'
  }
}

export function previewCancelled(): PreviewError {
  return new PreviewError(PREVIEW_CANCELLED)
}
