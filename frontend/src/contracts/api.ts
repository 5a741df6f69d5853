// auth-service/contracts: the portfolio, renewal requests, filing, the renewal policy and
// closing; every call goes once, without the client's message.
import { http } from '@/http'
import { dataOf } from '@/http/envelope'

const C = 'auth-service/contracts'
const once = { showErrorMessage: false, retry: false } as const
const read = async (url: string) => dataOf<unknown>(await http.get({ url, ...once }))
const send = async (method: 'post' | 'put', url: string, data: unknown) => dataOf<unknown>(await http[method]({ url, data, ...once }))

export const contractsApi = {
  portfolio: () => read(`${C}/portfolio`),
  renewals: () => read(`${C}/portfolio/renewals`),
  filingStations: () => read(`${C}/portfolio/filing-stations`),
  policy: () => read(`${C}/renewal-policy`),
  savePolicy: (body: { autoRenewal: boolean; version: number }) => send('put', `${C}/renewal-policy`, body),
  file: (body: unknown) => send('post', `${C}/portfolio`, body),
  requestRenewal: (id: number, body: unknown) => send('post', `${C}/portfolio/${id}/renewals`, body),
  decide: (id: number, action: 'approve' | 'reject' | 'cancel', reason: string) => send('post', `${C}/portfolio/renewals/${id}/${action}`, { reason }),
  close: (id: number, body: unknown) => send('post', `${C}/portfolio/${id}/close`, body),
  /** active operations companies of a platform: the receivers of a hand-over */
  activeOperators: (platformCode: string) => read(`auth-service/organizations/${encodeURIComponent(platformCode)}/operators/active`),
}
