// The console's one HTTP client. Every area calls the server through `http`, from its
// own API module; the session answers for tokens, refresh and expiry.
import axios from 'axios'
import { toast } from '@/shell/notify'
import { checkTokenRealm } from '@/session/realm'
import { sessionBridge, storedAccessToken } from '@/session/httpBridge'
import { HttpClient } from './HttpClient'
import { installDefaultInstanceInterceptor } from './defaultInstance'

export { HttpError } from './HttpError'

export const http = new HttpClient({ session: sessionBridge, notify: toast })

installDefaultInstanceInterceptor(axios, {
  storedToken: storedAccessToken,
  realmCheck: (token) => checkTokenRealm(token),
})
