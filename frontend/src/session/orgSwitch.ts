export interface OrgEntry {
  orgCode: string
  orgName: string
  platformCode?: string
  isCurrent: boolean
}

type Loose = Record<string, unknown>

/** The organisations the user may switch to, from the organisation list answer. */
export function normalizeOrgList(data: unknown): OrgEntry[] {
  const d = (typeof data === 'object' && data !== null ? data : {}) as Loose
  const list = Array.isArray(d.accessibleOrgs)
    ? d.accessibleOrgs
    : Array.isArray(d.accessibleOrganizations)
      ? d.accessibleOrganizations
      : undefined
  if (!list) throw new Error('组织列表响应无效')
  const currentOrgCode = typeof d.currentOrgCode === 'string' && d.currentOrgCode ? d.currentOrgCode : undefined
  const seen = new Set<string>()
  const out: OrgEntry[] = []
  for (const raw of list) {
    if (typeof raw !== 'object' || raw === null) continue
    const e = raw as Loose
    const code = typeof e.orgCode === 'string' ? e.orgCode : e.orgCode !== undefined && e.orgCode !== null ? String(e.orgCode) : ''
    if (!code || e.status === 'INACTIVE' || e.isActive === false || seen.has(code)) continue
    seen.add(code)
    const name =
      (typeof e.orgName === 'string' && e.orgName) ||
      (typeof e.organizationName === 'string' && e.organizationName) ||
      '单位名称暂不可用'
    out.push({
      orgCode: code,
      orgName: name,
      platformCode: typeof e.platformCode === 'string' ? e.platformCode : undefined,
      isCurrent: currentOrgCode !== undefined ? code === currentOrgCode : e.isCurrent === true,
    })
  }
  return out
}

/** Identity whose change reloads the list and voids a switch in progress. */
export function orgIdentityKey(sessionVersion: number, info: Loose): string {
  const org = (typeof info.organization === 'object' && info.organization !== null ? info.organization : {}) as Loose
  return JSON.stringify([
    sessionVersion,
    info.id ?? info.userId ?? null,
    info.userCode ?? '',
    info.platformCode ?? '',
    info.orgCode ?? '',
    org.platformCode ?? '',
    org.orgCode ?? '',
  ])
}
