import { currentServerStamp } from '@/desktop'
import { CLIENT_REALM } from '@/shell/identity'
import { identityToken } from '@/shared/identityToken'
import { useUserStore } from './userStore'

/** The identity token of the signed-in user on the current server. */
export function currentIdentityToken(): string {
  const store = useUserStore()
  return identityToken({
    realm: CLIENT_REALM,
    serverStamp: currentServerStamp,
    sessionVersion: store.sessionVersion,
    signedIn: store.isLogin === true && !!store.accessToken,
    info: store.info,
  })
}
