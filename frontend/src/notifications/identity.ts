import { currentServerStamp } from '@/desktop'
import { CLIENT_REALM } from '@/shell/identity'
import { useUserStore } from '@/session/userStore'

/** Who a notification request speaks for: realm, server, session and the user's organisation and roles. */
export function userIdentity(): string {
  const store = useUserStore()
  const info = store.info
  return JSON.stringify([
    CLIENT_REALM,
    serverStamp(),
    store.sessionVersion,
    info.userCode ?? '',
    info.platformCode ?? '',
    info.orgCode ?? '',
    info.role ?? '',
    info.roles ?? [],
  ])
}

function serverStamp(): string {
  try {
    return currentServerStamp()
  } catch {
    // A paused connection is an identity of its own: nothing loaded before it still counts.
    return '#paused'
  }
}
