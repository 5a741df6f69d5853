import { onBeforeUnmount, onMounted } from 'vue'
import { useUserStore } from '@/session/userStore'
import { readCheckInStatus } from './api'
import { createLedgerWriteDirective } from './directive'
import { createPresenceTracker } from './tracker'

export { READ_ONLY_NOTICE, mayWrite, presenceOf, type Presence } from './presence'

/** The one presence tracker of the console. */
export const presenceTracker = createPresenceTracker({
  read: readCheckInStatus,
  token: () => useUserStore().getToken(),
  now: () => Date.now(),
})

/** Station presence for a page or form: tracked while it is mounted. */
export function useStationPresence() {
  let release: (() => void) | null = null
  onMounted(() => (release = presenceTracker.acquire()))
  onBeforeUnmount(() => release?.())
  return presenceTracker
}

/** `v-ledger-write`, installed as a global directive by the app bootstrap. */
export const ledgerWrite = createLedgerWriteDirective(() => presenceTracker)
