// The ownership verification record of an MN, as its cell shows it.

export type Tone = 'success' | 'warning' | 'danger' | 'info' | 'primary'

type Loose = Record<string, unknown>

export const OWNERSHIP_STATUS: Record<string, { label: string; tone: Tone }> = {
  PENDING: { label: '归属待确认', tone: 'warning' },
  CONFIRMED: { label: '归属已确认', tone: 'success' },
  CONFLICT: { label: '归属不一致', tone: 'danger' },
  UNVERIFIED: { label: '暂无法核验', tone: 'info' },
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : v === null || v === undefined ? '' : String(v).trim())
const obj = (v: unknown): Loose => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Loose) : {})

/** A missing or unknown status counts as UNVERIFIED. */
export function ownershipStatus(ownership: unknown): string {
  const status = text(obj(ownership).status).toUpperCase()
  return status in OWNERSHIP_STATUS ? status : 'UNVERIFIED'
}

export interface OwnershipTag {
  label: string
  tone: Tone
  tip?: string
}

export interface OwnershipView {
  enterpriseCode: string
  enterpriseName: string
  /** The enterprise line: its name, "企业名称暂不可用" with only a code, "尚未确认" without a code. */
  enterpriseText: string
  status: OwnershipTag
  extra: OwnershipTag[]
  /** Shown after "接入登记单位" while ownership is not confirmed. */
  registeredOrgCode: string
}

export function ownershipView(ownership: unknown): OwnershipView {
  const o = obj(ownership)
  const enterpriseCode = text(o.enterpriseCode)
  const enterpriseName = text(o.enterpriseName)
  const status = ownershipStatus(o)
  const def = OWNERSHIP_STATUS[status]
  const extra: OwnershipTag[] = []
  const relation = text(o.relationStatus).toUpperCase()
  if (relation && relation !== 'CONSISTENT') {
    extra.push({
      label: relation === 'CONFLICT' ? '关联资料需核对' : '关联暂无法核验',
      tone: relation === 'CONFLICT' ? 'danger' : 'info',
      tip: text(o.relationReason) || '关联资料待核对',
    })
  }
  const stationStatus = text(o.stationStatus).toUpperCase()
  if (stationStatus === 'PENDING_ASSOCIATION') extra.push({ label: '待关联运维站点', tone: 'warning' })
  if (stationStatus === 'INVALID_ASSOCIATION') extra.push({ label: '站点关联失效', tone: 'danger' })
  return {
    enterpriseCode,
    enterpriseName,
    enterpriseText: enterpriseName || (enterpriseCode ? '企业名称暂不可用' : '尚未确认'),
    status: { label: def.label, tone: def.tone, tip: text(o.reason) || '暂未取得归属核验结果，请刷新重试' },
    extra,
    registeredOrgCode: status === 'CONFIRMED' ? '' : text(o.registeredOrgCode),
  }
}
