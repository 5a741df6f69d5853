import { toast } from '@/shell/notify'
import { capturePreviewSession, invalidateCapturedPreviewSession } from '@/preview/registry'
import { navigate } from './hooks'
import { logoutCall } from './sessionApi'
import { markSessionEnding } from './ending'
import { useUserStore, type UserStore } from './userStore'

/** Ends the session; it ends locally even when the server cannot be told. */
export async function logOut(store: UserStore = useUserStore()): Promise<void> {
  const version = store.sessionVersion
  markSessionEnding(version)
  try {
    await invalidateCapturedPreviewSession(capturePreviewSession())
  } catch {
    /* previews fail closed on their own */
  }
  try {
    await logoutCall()
  } catch (error) {
    console.warn('登出API调用失败:', error)
  }
  // the session ends here whether or not the server could be told
  if (version === store.sessionVersion) {
    toast.success('已退出登录')
    store.clearLocalSession()
    await navigate('/login').catch(() => {})
  }
}
