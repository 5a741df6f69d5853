// The stations, MNs and devices behind the Ctrl K search. Stations and MN bindings are read once
// per opening of the search and matched here; devices are asked of the server per query.
import { computed, ref, watch, type Ref } from 'vue'
import { useRouter } from 'vue-router'
import { allBindings, findDevices, simpleStations } from '@/stations/api'
import { deviceHits, ENTITY_HITS_PER_KIND, mnHits, openableHits, stationHits, type EntityHit } from './model/entitySearch'

type Loose = Record<string, unknown>

const DEVICE_DELAY_MS = 250

export function useEntitySearch(open: Ref<boolean>, query: Ref<string>) {
  const router = useRouter()
  const stations = ref<Loose[]>([])
  const bindings = ref<Loose[]>([])
  const devices = ref<{ query: string; rows: Loose[] }>({ query: '', rows: [] })
  let generation = 0
  let deviceTimer: ReturnType<typeof setTimeout> | undefined
  let deviceAbort: AbortController | undefined

  // A kind is offered only when the user has the page that opens it.
  const canOpen = (path: string) => {
    const route = router.resolve(path)
    return route.matched.length > 0 && route.name !== 'NotFound'
  }

  async function loadLists() {
    const mine = ++generation
    stations.value = []
    bindings.value = []
    const quiet = { showErrorMessage: false, retry: false }
    const [s, b] = await Promise.all([
      canOpen('/station/detail') ? simpleStations(quiet).catch(() => []) : Promise.resolve([]),
      canOpen('/hj212/history') ? allBindings(quiet).catch(() => []) : Promise.resolve([]),
    ])
    if (mine !== generation || !open.value) return
    stations.value = s
    bindings.value = b
  }

  function stopDevices() {
    clearTimeout(deviceTimer)
    deviceAbort?.abort()
    deviceAbort = undefined
  }

  watch(open, (isOpen) => {
    if (isOpen) void loadLists()
    else {
      generation++
      stopDevices()
      devices.value = { query: '', rows: [] }
    }
  }, { immediate: true })

  watch(query, (q) => {
    stopDevices()
    const keyword = q.trim()
    if (!keyword || !canOpen('/station/device/detail')) {
      devices.value = { query: keyword, rows: [] }
      return
    }
    deviceTimer = setTimeout(async () => {
      const abort = new AbortController()
      deviceAbort = abort
      try {
        const rows = await findDevices(keyword, ENTITY_HITS_PER_KIND, abort.signal)
        if (!abort.signal.aborted && query.value.trim() === keyword) devices.value = { query: keyword, rows }
      } catch {
        // a failed device search leaves the other hits
      }
    }, DEVICE_DELAY_MS)
  })

  const hits = computed<EntityHit[]>(() => {
    const q = query.value
    const found = [
      ...stationHits(stations.value, q),
      ...mnHits(bindings.value, q),
      ...(devices.value.query === q.trim() ? deviceHits(devices.value.rows, q) : []),
    ]
    return openableHits(found, canOpen)
  })

  return { hits, stop: stopDevices }
}

/** The address a hit opens, as one text (the search history keeps it so). */
export function hitAddress(hit: EntityHit): string {
  const params = new URLSearchParams(hit.query)
  return params.toString() ? `${hit.path}?${params}` : hit.path
}
