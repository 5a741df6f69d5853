import { currentServerStamp } from '@/desktop'
import { http } from '@/http'
import { useUserStore } from '@/session/userStore'
import { realmLocalStorage } from '@/shell/realmStorage'
import type { RefusalTable } from './outcome'
import { createLedgerWriter, type LedgerWriter } from './writer'

/**
 * Whose journal: the server and the user in their organisation. Not the session version: an
 * unconfirmed request must survive a reload or a new login of the same user.
 */
export function journalScope(): string {
  const info = useUserStore().info
  let server = ''
  try {
    server = currentServerStamp()
  } catch {
    server = 'paused'
  }
  return [server, info.platformCode ?? '', info.orgCode ?? '', info.userCode ?? ''].join('|')
}

/** The write kit of one ledger form. */
export function ledgerWriter(form: string, refusals: RefusalTable): LedgerWriter {
  return createLedgerWriter({ form, refusals, scope: journalScope, storage: realmLocalStorage, transport: (o) => http.request(o) })
}
