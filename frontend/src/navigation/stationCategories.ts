import type { MenuEntry, MenuMeta } from './types'
import {
  childrenOf,
  copyEntry,
  hasChildren,
  hasView,
  iconOf,
  isText,
  isVisibleStrict,
  markHidden,
  metaOf,
  normalizeMenuPath,
  normalizeViewPath,
} from './paths'

const STATION_LIST_PATHS: readonly string[] = ['/station', '/station/info', '/station/list']
const STATION_LIST_VIEW = 'station/index'
const STATION_VIEW = 'views/station/index'
const SHARED_STATION_TITLE = '共享站点资料'

export const MONITORING_GROUP_PATHS: readonly string[] = Object.freeze([
  '/station/monitoring',
  '/hj212/history',
  '/hj212/raw-messages',
  '/hj212/alert',
  '/hj212/mn-management',
  '/hj212/access-apply',
  '/hj212/device-identity',
  '/hj212/quick-commands',
  '/system/mn-management',
  '/system/device-access-approval',
  '/system/hj212-global',
])

export const TREATMENT_GROUP_PATHS: readonly string[] = Object.freeze(['/station/wastewater-treatment', '/station/treatment'])

interface Category {
  path: string
  title: string
  category: string
}

const MONITORING_CATEGORY: Category = { path: '/station/monitoring', title: '监测站点', category: 'ONLINE_MONITORING' }
const TREATMENT_CATEGORY: Category = {
  path: '/station/wastewater-treatment',
  title: '污水处理站',
  category: 'WASTEWATER_TREATMENT',
}

interface Survey {
  paths: Set<string>
  ids: Map<string, number | undefined>
  monitoringIcon: string
  treatmentIcon: string
  stationList: MenuEntry | undefined
}

function survey(list: MenuEntry[]): Survey {
  const result: Survey = { paths: new Set(), ids: new Map(), monitoringIcon: '', treatmentIcon: '', stationList: undefined }
  const walk = (entries: MenuEntry[], parentPath: string, parentVisible: boolean) => {
    for (const entry of entries) {
      const path = normalizeMenuPath(entry.path, parentPath)
      const visible = parentVisible && isVisibleStrict(entry)
      result.paths.add(path)
      if ((path === '/monitoring-operations' || path === '/treatment-operations') && !result.ids.has(path)) {
        result.ids.set(path, typeof entry.id === 'number' ? entry.id : undefined)
      }
      const icon = iconOf(entry)
      if (icon && !result.monitoringIcon && (path === '/hj212' || path === '/monitoring-operations')) result.monitoringIcon = icon
      if (icon && !result.treatmentIcon && (path === '/station' || path === '/treatment-operations')) result.treatmentIcon = icon
      if (
        !result.stationList &&
        visible &&
        !hasChildren(entry) &&
        !(isText(entry.redirect) && entry.redirect !== '') &&
        STATION_LIST_PATHS.includes(path) &&
        normalizeViewPath(entry.component) === STATION_LIST_VIEW
      ) {
        result.stationList = entry
      }
      walk(childrenOf(entry), path, visible)
    }
  }
  walk(list, '', true)
  return result
}

interface DerivedPlan {
  path: string
  title: string
  suffix: string
  k: number
  hidden: boolean
  category?: string
}

function deriveStationEntry(list: MenuEntry, base: number, name: string, plan: DerivedPlan): MenuEntry {
  const meta: MenuMeta = {
    ...metaOf(list),
    title: plan.title,
    isHide: plan.hidden,
    hidden: plan.hidden,
    isFirstLevel: false,
    activePath: plan.hidden ? '/station/monitoring' : plan.path,
    stationListMenuId: list.id,
  }
  if (plan.category) meta.stationCategory = plan.category
  else delete meta.stationCategory
  const entry: MenuEntry = {
    ...list,
    id: -(base * 100 + plan.k),
    path: plan.path,
    name: name + '-' + plan.suffix,
    component: STATION_VIEW,
    type: 'MENU',
    meta,
  }
  delete entry.children
  return entry
}

function groupOrder(order: readonly string[]) {
  return (entries: MenuEntry[]) =>
    entries
      .map((entry, index) => ({ entry, index, rank: order.indexOf(normalizeMenuPath(entry.path)) }))
      .sort((a, b) => (a.rank < 0 ? order.length : a.rank) - (b.rank < 0 ? order.length : b.rank) || a.index - b.index)
      .map((x) => x.entry)
}

function isVisibleFirst(entries: MenuEntry[]): MenuEntry[] {
  return [...entries.filter((e) => isVisibleStrict(e)), ...entries.filter((e) => !isVisibleStrict(e))]
}

/**
 * First shaping step: the one station list becomes station categories, and the
 * monitoring and treatment pages are gathered into their two operations groups.
 */
export function applyStationCategories(list: MenuEntry[]): MenuEntry[] {
  const found = survey(list)
  const stationList = found.stationList
  const base = stationList && typeof stationList.id === 'number' ? Math.abs(stationList.id) : 0
  const listName = stationList && isText(stationList.name) && stationList.name !== '' ? stationList.name : 'StationList'

  const monitoring: MenuEntry[] = []
  const treatment: MenuEntry[] = []
  const aliases: MenuEntry[] = []

  if (stationList) {
    if (!found.paths.has(MONITORING_CATEGORY.path)) {
      monitoring.push(
        deriveStationEntry(stationList, base, listName, { ...MONITORING_CATEGORY, suffix: 'OnlineMonitoring', k: 1, hidden: false }),
      )
    }
    if (!found.paths.has(TREATMENT_CATEGORY.path)) {
      treatment.push(
        deriveStationEntry(stationList, base, listName, { ...TREATMENT_CATEGORY, suffix: 'WastewaterTreatment', k: 2, hidden: false }),
      )
    }
    STATION_LIST_PATHS.forEach((path, i) => {
      if (found.paths.has(path)) return
      aliases.push(deriveStationEntry(stationList, base, listName, { path, title: '站点列表', suffix: 'Legacy' + i, k: i + 4, hidden: true }))
    })
    if (!found.paths.has('/station/water')) {
      aliases.push(
        deriveStationEntry(stationList, base, listName, {
          path: '/station/water',
          title: '水质监测站',
          suffix: 'LegacyWater',
          k: 8,
          hidden: true,
          category: 'WATER_MONITORING',
        }),
      )
    }
  }

  let firstPosition: number | undefined
  let topIndex = 0
  const mark = () => {
    if (firstPosition === undefined) firstPosition = topIndex
  }

  const moveInto = (group: MenuEntry[], entry: MenuEntry, path: string, category?: Category, title?: string) => {
    const meta: MenuMeta = { ...metaOf(entry), isFirstLevel: false }
    if (category) {
      meta.title = category.title
      meta.stationCategory = category.category
      meta.activePath = category.path
    } else if (title) {
      meta.title = title
    }
    group.push({ ...entry, path, meta })
    mark()
  }

  const rewrite = (entries: MenuEntry[], parentPath: string, parentVisible: boolean, top: boolean): MenuEntry[] => {
    const out: MenuEntry[] = []
    for (const entry of entries) {
      if (top) topIndex = out.length
      const path = normalizeMenuPath(entry.path, parentPath)
      const visible = parentVisible && isVisibleStrict(entry)

      if (entry === stationList) {
        const hiddenList = markHidden(entry)
        if (top) {
          out.push({
            path: '/station',
            name: listName + '-Shared',
            component: '/index/index',
            type: 'DIRECTORY',
            clientType: 'ALL',
            meta: { title: SHARED_STATION_TITLE, isHide: true, hidden: true },
            children: [hiddenList, ...aliases],
          })
          mark()
        } else {
          out.push(hiddenList, ...aliases)
        }
        continue
      }

      if (hasChildren(entry)) {
        let children = rewrite(childrenOf(entry), path, visible, false)
        if (children.length === 0) continue
        const copy = copyEntry(entry)
        if (path === '/station') {
          copy.meta = { ...copy.meta, title: SHARED_STATION_TITLE, stationCategoryParent: false }
          children = isVisibleFirst(children)
        }
        copy.children = children
        out.push(copy)
        continue
      }

      const view = normalizeViewPath(entry.component)
      if ((STATION_LIST_PATHS.includes(path) || path === '/station/water') && view === STATION_LIST_VIEW) {
        const hidden = markHidden(entry)
        if (path === '/station/water') {
          hidden.meta = { ...hidden.meta, stationCategory: 'WATER_MONITORING', activePath: '/station/monitoring' }
        }
        out.push(hidden)
        continue
      }

      const movable = visible && hasView(entry) && !(isText(entry.redirect) && entry.redirect !== '')
      if (movable && MONITORING_GROUP_PATHS.includes(path)) {
        moveInto(monitoring, entry, path, path === MONITORING_CATEGORY.path ? MONITORING_CATEGORY : undefined)
        continue
      }
      if (movable && TREATMENT_GROUP_PATHS.includes(path)) {
        moveInto(
          treatment,
          entry,
          path,
          path === TREATMENT_CATEGORY.path ? TREATMENT_CATEGORY : undefined,
          path === '/station/treatment' ? '运维工作台' : undefined,
        )
        continue
      }
      out.push(entry)
    }
    return out
  }

  const rewritten = rewrite(list, '', true, true)
  if (monitoring.length === 0 && treatment.length === 0) return list

  const folders: MenuEntry[] = []
  if (monitoring.length > 0) {
    folders.push({
      id: found.ids.get('/monitoring-operations') ?? -(base * 100 + 91),
      path: '/monitoring-operations',
      name: 'MonitoringOperations',
      component: '/index/index',
      type: 'DIRECTORY',
      clientType: 'ALL',
      meta: {
        title: '在线监测运维',
        icon: found.monitoringIcon || '&#xe81d;',
        isFirstLevel: false,
        operationsModule: 'ONLINE_MONITORING',
      },
      children: groupOrder(MONITORING_GROUP_PATHS)(monitoring),
    })
  }
  if (treatment.length > 0) {
    folders.push({
      id: found.ids.get('/treatment-operations') ?? -(base * 100 + 92),
      path: '/treatment-operations',
      name: 'TreatmentOperations',
      component: '/index/index',
      type: 'DIRECTORY',
      clientType: 'ALL',
      meta: {
        title: '污水处理运维',
        icon: found.treatmentIcon || '&#xe625;',
        isFirstLevel: false,
        operationsModule: 'WASTEWATER_TREATMENT',
      },
      children: groupOrder(TREATMENT_GROUP_PATHS)(treatment),
    })
  }
  const at = Math.min(Math.max(firstPosition ?? rewritten.length, 0), rewritten.length)
  return [...rewritten.slice(0, at), ...folders, ...rewritten.slice(at)]
}
