import { logOut } from './logout'
import { normalizeOrgList, orgIdentityKey, type OrgEntry } from './orgSwitch'
import { organisationListCall, organisationSwitchCall } from './sessionApi'
import { capturePreviewSession, invalidateCapturedPreviewSession } from '@/preview/registry'
import type { UserStore } from './userStore'

export interface OrgSwitchUi {
  warn(message: string): void
  success(message: string): void
  error(message: string): void
  later(fn: () => void, ms: number): void
}

export function identityOf(store: UserStore): string {
  return orgIdentityKey(store.sessionVersion, store.info as Record<string, unknown>)
}

/** Loads the switchable organisations; failures are only logged. */
export async function loadOrganisations(store: UserStore): Promise<OrgEntry[] | undefined> {
  const identity = identityOf(store)
  try {
    const list = normalizeOrgList(await organisationListCall())
    return identityOf(store) === identity ? list : undefined
  } catch (error) {
    console.warn('[OrgSwitch] 组织列表加载失败:', error)
    return undefined
  }
}

/** Switches to another organisation; on success the user logs in again. */
export async function switchOrganisation(store: UserStore, target: OrgEntry, ui: OrgSwitchUi): Promise<void> {
  const identity = identityOf(store)
  const userCode = typeof store.info.userCode === 'string' ? store.info.userCode : ''
  if (!userCode) {
    ui.warn('无法获取用户编码，请重新登录')
    return
  }
  let answer: { code?: unknown; message?: unknown; data?: unknown } | undefined
  try {
    answer = await organisationSwitchCall(userCode, target.orgCode)
  } catch (error) {
    if (identityOf(store) !== identity) return
    const message = (error as { message?: unknown })?.message
    ui.error(typeof message === 'string' && message ? message : '切换组织失败')
    return
  }
  if (identityOf(store) !== identity) return
  const data = answer?.data as { switchSuccess?: unknown } | undefined
  if (Number(answer?.code) === 200 && data?.switchSuccess === true) {
    try {
      await invalidateCapturedPreviewSession(capturePreviewSession())
    } catch {
      /* previews fail closed on their own */
    }
    ui.success('组织切换成功，即将重新登录')
    ui.later(() => {
      if (identityOf(store) === identity) void logOut(store)
    }, 1200)
    return
  }
  const message = typeof answer?.message === 'string' && answer.message ? answer.message : '切换组织失败'
  ui.error(message)
}
