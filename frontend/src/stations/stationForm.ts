import { defaultTypeOfCategory, normalizeStationType, stationTypeLabel, STATION_TYPES } from './vocabulary'

export interface StationForm {
  id?: number | string
  stationCode: string
  stationName: string
  stationType: string
  stationLevel: string
  status: string
  longitude: number | null
  latitude: number | null
  address: string
  description: string
  establishDate: string
  acceptanceTime: string
  executionStandard: string
  operatorCode: string
  operatorName: string
  orgCode: string
  enterpriseName: string
}

export function emptyStationForm(category?: unknown): StationForm {
  return {
    stationCode: '',
    stationName: '',
    stationType: defaultTypeOfCategory(category),
    stationLevel: '',
    status: 'ACTIVE',
    longitude: null,
    latitude: null,
    address: '',
    description: '',
    establishDate: '',
    acceptanceTime: '',
    executionStandard: '',
    operatorCode: '',
    operatorName: '',
    orgCode: '',
    enterpriseName: '',
  }
}

const str = (v: unknown) => (typeof v === 'string' ? v : v === null || v === undefined ? '' : String(v))
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : typeof v === 'string' && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : null)

/** A station record copied into the form; the business type is not carried into requests. */
export function stationToForm(record: Record<string, unknown>): StationForm {
  const type =
    normalizeStationType(record.stationBusinessType) === 'WASTEWATER_TREATMENT' ? 'WASTEWATER_TREATMENT' : normalizeStationType(record.stationType)
  return {
    id: (record.id as number | string | undefined) ?? undefined,
    stationCode: str(record.stationCode),
    stationName: str(record.stationName),
    stationType: type,
    stationLevel: str(record.stationLevel),
    status: str(record.status) || 'ACTIVE',
    longitude: num(record.longitude),
    latitude: num(record.latitude),
    address: str(record.address),
    description: str(record.description),
    establishDate: str(record.establishDate),
    acceptanceTime: str(record.acceptanceTime),
    executionStandard: str(record.executionStandard),
    operatorCode: str(record.operatorCode),
    operatorName: str(record.operatorName),
    orgCode: str(record.orgCode),
    enterpriseName: str(record.enterpriseName),
  }
}

export function levelRequired(stationType: unknown): boolean {
  return normalizeStationType(stationType) !== 'WASTEWATER_TREATMENT'
}

export function levelFieldLabel(stationType: unknown): string {
  return levelRequired(stationType) ? '站点级别' : '站点级别（选填）'
}

/** Field errors of the form; a field absent from the result is valid. */
export function validateStationForm(form: StationForm): Partial<Record<keyof StationForm, string>> {
  const errors: Partial<Record<keyof StationForm, string>> = {}
  if (!form.stationName.trim()) errors.stationName = '请输入站点名称'
  if (!form.stationType.trim()) errors.stationType = '请选择站点类型'
  if (levelRequired(form.stationType) && !form.stationLevel.trim()) errors.stationLevel = '请选择站点级别'
  if (!form.status.trim()) errors.status = '请选择站点状态'
  if (!form.orgCode.trim()) errors.orgCode = '请选择排污企业'
  return errors
}

/** The name a new station gets from its enterprise and type. */
export function automaticStationName(enterpriseName: string, stationType: unknown): string {
  const type = normalizeStationType(stationType)
  return enterpriseName + (type ? stationTypeLabel(type) : '站点')
}

/**
 * Choosing the enterprise of a new station: the name follows the enterprise while it is
 * empty or still the automatic one; the enterprise's address fills an empty address.
 * Returns the changed form and the automatic name now in force.
 */
export function applyEnterpriseChoice(
  form: StationForm,
  enterprise: { orgCode: string; orgName: string; address?: string },
  isNew: boolean,
  lastAutomaticName: string,
): { form: StationForm; automaticName: string } {
  const next: StationForm = { ...form, orgCode: enterprise.orgCode, enterpriseName: enterprise.orgName }
  let automaticName = lastAutomaticName
  if (isNew) {
    const name = form.stationName.trim()
    if (name === '' || name === lastAutomaticName) {
      automaticName = automaticStationName(enterprise.orgName, form.stationType)
      next.stationName = automaticName
    }
    if (!form.address.trim() && enterprise.address) next.address = enterprise.address
  }
  return { form: next, automaticName }
}

export function stationDialogTitle(isNew: boolean, category?: unknown, stationType?: unknown): string {
  if (!isNew) return '编辑站点'
  if (category === 'ONLINE_MONITORING') return '新增监测站点'
  const type = normalizeStationType(stationType ?? defaultTypeOfCategory(category))
  if (category && type && STATION_TYPES.some((t) => t.value === type)) return '新增' + stationTypeLabel(type)
  return '新增站点'
}

/** The request body: form fields only, never `stationBusinessType`. */
export function stationRequestBody(form: StationForm): Record<string, unknown> {
  const body: Record<string, unknown> = { ...form }
  delete body.id
  delete body.stationBusinessType
  // the server gives new stations their code
  if (!form.stationCode.trim()) delete body.stationCode
  return body
}

// ---- current position

export interface PositionSource {
  getCurrentPosition(
    ok: (p: { coords: { longitude: number; latitude: number } }) => void,
    fail: (e: unknown) => void,
    options: { enableHighAccuracy: boolean; timeout: number; maximumAge?: number },
  ): void
}

export type PositionResult =
  | { ok: true; longitude: number; latitude: number; message: string }
  | { ok: false; message: string }

const round6 = (v: number) => Math.round(v * 1e6) / 1e6

/** Reads the current position with high accuracy and a 10-second limit, rounded to 6 decimals. */
export function readCurrentPosition(source: PositionSource | null | undefined): Promise<PositionResult> {
  if (!source || typeof source.getCurrentPosition !== 'function') return Promise.resolve({ ok: false, message: '浏览器不支持定位' })
  return new Promise((resolve) => {
    try {
      source.getCurrentPosition(
        (p) => {
          const { longitude, latitude } = p.coords
          if (!Number.isFinite(longitude) || !Number.isFinite(latitude)) resolve({ ok: false, message: '定位失败，请检查浏览器定位权限' })
          else resolve({ ok: true, longitude: round6(longitude), latitude: round6(latitude), message: '已获取当前位置' })
        },
        () => resolve({ ok: false, message: '定位失败，请检查浏览器定位权限' }),
        { enableHighAccuracy: true, timeout: 10000, maximumAge: 0 },
      )
    } catch {
      resolve({ ok: false, message: '定位失败，请检查浏览器定位权限' })
    }
  })
}
