// The console's one HTTP client. Every area calls the server through `http`, from its
// own API module; the session answers for tokens, refresh and expiry.
import type { AxiosStatic } from 'axios'
import { toast } from '@/shell/notify'
import { checkTokenRealm } from '@/session/realm'
import { sessionBridge, storedAccessToken } from '@/session/httpBridge'
import { HttpClient } from './HttpClient'
import { installDefaultInstanceInterceptor } from './defaultInstance'

export { HttpError } from './HttpError'

// axios loads with the first request, keeping it out of the login page's first load; its shared
// default instance gets the request stamp as it loads, before anything can send through it.
let axiosLoad: Promise<AxiosStatic> | null = null

function loadAxios(): Promise<AxiosStatic> {
  axiosLoad ??= import('axios').then(
    ({ default: axios }) => {
      installDefaultInstanceInterceptor(axios, {
        storedToken: storedAccessToken,
        realmCheck: (token) => checkTokenRealm(token),
      })
      return axios
    },
    (error: unknown) => {
      axiosLoad = null
      throw error
    },
  )
  return axiosLoad
}

export const http = new HttpClient({ session: sessionBridge, notify: toast, loadAxios })
