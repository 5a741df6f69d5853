// Station and device vocabulary shared by every business page.

export type StationCategory = 'ONLINE_MONITORING' | 'WATER_MONITORING' | 'WASTEWATER_TREATMENT'

interface StationTypeDef {
  value: string
  label: string
  category: 'ONLINE_MONITORING' | 'WASTEWATER_TREATMENT'
  /** Older synonyms are read but never offered. */
  offered: boolean
}

export const STATION_TYPES: readonly StationTypeDef[] = Object.freeze([
  { value: 'WATER', label: '水质监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'WASTEWATER', label: '水质监测站', category: 'ONLINE_MONITORING', offered: false },
  { value: 'WASTEWATER_TREATMENT', label: '污水处理站', category: 'WASTEWATER_TREATMENT', offered: true },
  { value: 'HYDROLOGICAL', label: '水文监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'AIR', label: '空气质量监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'GAS', label: '废气监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'VOC', label: '挥发性有机物监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'RADIATION', label: '辐射监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'DUST', label: '扬尘监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'NOISE', label: '噪声监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'SOIL', label: '土壤监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'METEOROLOGICAL', label: '气象监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'SOLID_WASTE', label: '固废监测站', category: 'ONLINE_MONITORING', offered: true },
  { value: 'COMPREHENSIVE', label: '综合监测站', category: 'ONLINE_MONITORING', offered: true },
])

const STATION_TYPE_BY_VALUE = new Map(STATION_TYPES.map((t) => [t.value, t]))

export const OFFERED_STATION_TYPES = STATION_TYPES.filter((t) => t.offered)

const text = (value: unknown): string => (typeof value === 'string' ? value : value === null || value === undefined ? '' : String(value))

/** Trimmed and upper-cased station type value. */
export function normalizeStationType(value: unknown): string {
  return text(value).trim().toUpperCase()
}

/** The type of a station record: its business type when that marks a treatment station, else its station type. */
export function stationTypeOf(station: { stationType?: unknown; stationBusinessType?: unknown } | null | undefined): string {
  if (!station) return ''
  if (normalizeStationType(station.stationBusinessType) === 'WASTEWATER_TREATMENT') return 'WASTEWATER_TREATMENT'
  return normalizeStationType(station.stationType)
}

/** Label of a station type; an unknown type shows as itself. */
export function stationTypeLabel(value: unknown): string {
  const type = normalizeStationType(value)
  return STATION_TYPE_BY_VALUE.get(type)?.label ?? text(value).trim()
}

export function stationCategoryOfType(value: unknown): StationTypeDef['category'] | undefined {
  return STATION_TYPE_BY_VALUE.get(normalizeStationType(value))?.category
}

export const ONLINE_MONITORING_TYPES: readonly string[] = STATION_TYPES.filter((t) => t.category === 'ONLINE_MONITORING').map(
  (t) => t.value,
)

const CATEGORY_TITLES: Record<StationCategory, string> = {
  ONLINE_MONITORING: '监测站点',
  WATER_MONITORING: '水质监测站',
  WASTEWATER_TREATMENT: '污水处理站',
}

export function isStationCategory(value: unknown): value is StationCategory {
  return typeof value === 'string' && value in CATEGORY_TITLES
}

/** List title of a category ("站点管理" without one). */
export function categoryTitle(category: unknown): string {
  return isStationCategory(category) ? CATEGORY_TITLES[category] : '站点管理'
}

/** Route of a category's station list. */
export function categoryListRoute(category: unknown): string {
  if (category === 'ONLINE_MONITORING') return '/station/monitoring'
  if (category === 'WASTEWATER_TREATMENT') return '/station/wastewater-treatment'
  return '/station'
}

/**
 * Type filter of a category list: `stationTypes` (comma-joined) or `stationType`.
 * The online-monitoring list narrows to the water types when water is chosen.
 */
export function categoryTypeFilter(category: unknown, chosenType?: string): { stationType?: string; stationTypes?: string } {
  const chosen = normalizeStationType(chosenType)
  if (category === 'WATER_MONITORING') return { stationTypes: 'WATER,WASTEWATER' }
  if (category === 'WASTEWATER_TREATMENT') return { stationType: 'WASTEWATER_TREATMENT' }
  if (category === 'ONLINE_MONITORING') {
    if (chosen === 'WATER' || chosen === 'WASTEWATER') return { stationTypes: 'WATER,WASTEWATER' }
    if (chosen) return { stationType: chosen }
    return { stationTypes: ONLINE_MONITORING_TYPES.join(',') }
  }
  if (chosen === 'WATER' || chosen === 'WASTEWATER') return { stationTypes: 'WATER,WASTEWATER' }
  return chosen ? { stationType: chosen } : {}
}

/** Station types offered in a category's list and form. */
export function typesOfCategory(category: unknown): readonly StationTypeDef[] {
  if (category === 'WASTEWATER_TREATMENT') return OFFERED_STATION_TYPES.filter((t) => t.value === 'WASTEWATER_TREATMENT')
  if (category === 'WATER_MONITORING') return OFFERED_STATION_TYPES.filter((t) => t.value === 'WATER')
  if (category === 'ONLINE_MONITORING') return OFFERED_STATION_TYPES.filter((t) => t.category === 'ONLINE_MONITORING')
  return OFFERED_STATION_TYPES
}

/** Type given to a new station created from a category list. */
export function defaultTypeOfCategory(category: unknown): string {
  if (category === 'WASTEWATER_TREATMENT') return 'WASTEWATER_TREATMENT'
  if (category === 'ONLINE_MONITORING' || category === 'WATER_MONITORING') return 'WATER'
  return ''
}

// ---- station levels

export const STATION_LEVELS: readonly { value: string; label: string }[] = Object.freeze([
  { value: 'NATIONAL', label: '国家级' },
  { value: 'PROVINCIAL', label: '省级' },
  { value: 'MUNICIPAL', label: '市级' },
  { value: 'DISTRICT', label: '区级' },
])

const LEVEL_LABELS = new Map(STATION_LEVELS.map((l) => [l.value, l.label]))

const LEVEL_SYNONYMS: Record<string, string> = {
  CITY: 'MUNICIPAL',
  COUNTY: 'DISTRICT',
  COUNTY_LEVEL: 'DISTRICT',
  ENTERPRISE: 'DISTRICT',
  国家级: 'NATIONAL',
  国家: 'NATIONAL',
  省级: 'PROVINCIAL',
  省: 'PROVINCIAL',
  市级: 'MUNICIPAL',
  市: 'MUNICIPAL',
  区级: 'DISTRICT',
  县级: 'DISTRICT',
  区: 'DISTRICT',
  县: 'DISTRICT',
}

const EXTENDED_LEVEL_LABELS: Record<string, string> = {
  CITY: '市级',
  COUNTY: '区级',
  COUNTY_LEVEL: '区级',
  TOWNSHIP: '乡镇级',
  ENTERPRISE: '企业级',
}

/** Stored level brought to one of the four values where a synonym is known. */
export function normalizeStationLevel(value: unknown): string {
  const level = text(value).trim().toUpperCase()
  return LEVEL_SYNONYMS[level] ?? level
}

export function stationLevelLabel(value: unknown): string {
  const raw = text(value).trim().toUpperCase()
  if (!raw) return '未知'
  const level = normalizeStationLevel(raw)
  return LEVEL_LABELS.get(level) ?? EXTENDED_LEVEL_LABELS[raw] ?? text(value).trim()
}

// ---- device types

interface DeviceTypeDef {
  value: string
  label: string
  offered: boolean
}

export const DEVICE_TYPES: readonly DeviceTypeDef[] = Object.freeze([
  { value: 'PROCESS_EQUIPMENT', label: '污水处理机械设备', offered: true },
  { value: 'WATER', label: '水质监测设备', offered: true },
  { value: 'WASTEWATER', label: '水质监测设备', offered: false },
  { value: 'HYDROLOGICAL', label: '水文监测设备', offered: true },
  { value: 'AIR', label: '空气质量监测设备', offered: true },
  { value: 'DUST', label: '扬尘监测设备', offered: true },
  { value: 'NOISE', label: '噪声监测设备', offered: true },
  { value: 'SOIL', label: '土壤监测设备', offered: true },
  { value: 'METEOROLOGICAL', label: '气象监测设备', offered: true },
  { value: 'SOLID_WASTE', label: '固废监测设备', offered: true },
  { value: 'SAMPLER', label: '采样设备', offered: true },
  { value: 'WATER_SAMPLER', label: '水质采样设备', offered: true },
  { value: 'AIR_SAMPLER', label: '空气采样设备', offered: true },
  { value: 'GENERAL', label: '通用设备', offered: true },
])

const DEVICE_TYPE_LABELS = new Map(DEVICE_TYPES.map((t) => [t.value, t.label]))
export const OFFERED_DEVICE_TYPES = DEVICE_TYPES.filter((t) => t.offered)

export function normalizeDeviceType(value: unknown): string {
  const type = text(value).trim().toUpperCase()
  return type === 'WASTEWATER' ? 'WATER' : type
}

export function deviceTypeLabel(value: unknown): string {
  const type = normalizeDeviceType(value)
  if (!type) return '未知类型'
  return DEVICE_TYPE_LABELS.get(type) ?? text(value).trim()
}

// ---- device-to-station fit

/** Whether a device of this type may belong to a station of this type (first applying rule decides). */
export function deviceFitsStation(deviceType: unknown, stationType: unknown): boolean {
  const device = normalizeDeviceType(deviceType)
  const station = normalizeStationType(stationType)
  if (device === 'PROCESS_EQUIPMENT') return station === 'WASTEWATER_TREATMENT'
  if (station === 'WASTEWATER_TREATMENT') return device === 'GENERAL'
  if (station === 'WASTEWATER') return device === 'WATER' || device === 'WATER_SAMPLER'
  if (device === 'GENERAL' || station === 'COMPREHENSIVE') return true
  if (device.endsWith('_SAMPLER')) return device.slice(0, -'_SAMPLER'.length) === station
  return device === station
}

/** Device types offered for a station type: those that fit. */
export function deviceTypesForStation(stationType: unknown): DeviceTypeDef[] {
  return OFFERED_DEVICE_TYPES.filter((t) => deviceFitsStation(t.value, stationType))
}

export const TREATMENT_MISFIT =
  '污水处理站仅挂接处理设备或通用设备；在线水质监测设备请归属独立监测站，再通过水质来源绑定供数。'

/** Why a device does not fit a station; empty when it fits. */
export function fitExplanation(deviceType: unknown, stationType: unknown): string {
  if (deviceFitsStation(deviceType, stationType)) return ''
  const device = normalizeDeviceType(deviceType)
  const station = normalizeStationType(stationType)
  if (device === 'PROCESS_EQUIPMENT' || station === 'WASTEWATER_TREATMENT') return TREATMENT_MISFIT
  return (
    '当前设备类型（' +
    deviceTypeLabel(device) +
    '）与站点类型（' +
    stationTypeLabel(station) +
    '）不兼容。请将站点类型调整为“综合监测站”，或选择与站点类型匹配的设备。'
  )
}

// ---- station and device status

export type Tone = 'success' | 'warning' | 'danger' | 'info'

export interface StatusView {
  label: string
  tone: Tone
}

const STATION_STATUS: Readonly<Record<string, StatusView>> = {
  ACTIVE: { label: '启用', tone: 'success' },
  INACTIVE: { label: '停用', tone: 'info' },
  MAINTENANCE: { label: '维护中', tone: 'warning' },
  DELETED: { label: '已删除', tone: 'danger' },
}

const DEVICE_STATUS: Readonly<Record<string, StatusView>> = {
  RUNNING: { label: '运行', tone: 'success' },
  ACTIVE: { label: '运行', tone: 'success' },
  STANDBY: { label: '备用', tone: 'info' },
  STOPPED: { label: '停机', tone: 'info' },
  INACTIVE: { label: '停用', tone: 'info' },
  MAINTENANCE: { label: '维保', tone: 'warning' },
  FAULT: { label: '故障', tone: 'danger' },
  SCRAPPED: { label: '已报废', tone: 'info' },
  UNKNOWN: { label: '未知', tone: 'info' },
}

function statusView(table: Readonly<Record<string, StatusView>>, value: unknown): StatusView {
  const raw = text(value).trim()
  if (!raw) return { label: '—', tone: 'info' }
  // an unknown value stays readable as itself, in the neutral tone
  return table[raw.toUpperCase()] ?? { label: raw, tone: 'info' }
}

export const stationStatusView = (value: unknown): StatusView => statusView(STATION_STATUS, value)
export const deviceStatusView = (value: unknown): StatusView => statusView(DEVICE_STATUS, value)
