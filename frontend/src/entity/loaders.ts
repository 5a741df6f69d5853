import type { EntityIdentity, EntityLoader } from './directory'
import type { EntityKind } from './names'
import type { Envelope } from '@/http/envelope'

/** The HTTP client's GET, as the loaders use it. */
export interface EntityHttp {
  get(options: { url: string; showErrorMessage: false; retry: false }): Promise<unknown>
}


const QUERY_FAILED = '名称查询失败'

async function fetchData(http: EntityHttp, url: string): Promise<unknown> {
  const answer = (await http.get({ url, showErrorMessage: false, retry: false })) as Envelope | null
  if (!answer || Number(answer.code) !== 200) throw new Error(QUERY_FAILED)
  return answer.data
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function stationLoader(http: EntityHttp): EntityLoader {
  return async () => {
    const data = await fetchData(http, 'station-service/stations/simple')
    if (!Array.isArray(data)) throw new Error('站点名称响应无效')
    return data.map((item: Record<string, unknown> | null) => ({
      code: item?.stationCode,
      name: item?.stationName,
      orgCode: item?.orgCode,
    }))
  }
}

export function organizationLoader(http: EntityHttp): EntityLoader {
  return async (identity: EntityIdentity) => {
    const items: Array<{ code: unknown; name: unknown; orgType?: unknown }> = []
    const ownCode = text(identity.orgCode)
    const ownName = text(identity.orgName)
    const hasOwn = ownCode !== '' && ownName !== ''
    if (hasOwn) items.push({ code: ownCode, name: ownName, orgType: identity.orgType })

    const platform = text(identity.platformCode)
    const requests: Array<Promise<unknown>> = [fetchData(http, 'auth-service/org-switch/current-user-orgs')]
    if (platform) {
      requests.push(fetchData(http, 'auth-service/organizations/' + encodeURIComponent(platform) + '/enterprises/active'))
    }
    const settled = await Promise.allSettled(requests)
    // Both lists failed (without a platform code the second is simply empty, not failed).
    if (!hasOwn && settled.length === 2 && settled.every((r) => r.status === 'rejected')) throw new Error('单位名称查询失败')
    const value = (i: number) => (settled[i] && settled[i].status === 'fulfilled' ? settled[i].value : undefined)

    const first = value(0) as Record<string, unknown> | undefined
    const accessible =
      first && typeof first === 'object' ? first.accessibleOrgs ?? first.accessibleOrganizations ?? [] : []
    const enterprises = platform && settled[1]?.status === 'fulfilled' ? value(1) : []
    if (!Array.isArray(accessible) || !Array.isArray(enterprises)) throw new Error('单位名称响应无效')

    for (const org of accessible as Array<Record<string, unknown> | null>) {
      items.push({ code: org?.orgCode, name: org?.orgName, orgType: org?.orgType })
    }
    for (const org of enterprises as Array<Record<string, unknown> | null>) {
      items.push({ code: org?.orgCode, name: org?.orgName, orgType: 'ENTERPRISE' })
    }
    return items
  }
}

export function createEntityLoaders(http: EntityHttp): Record<EntityKind, EntityLoader> {
  return { station: stationLoader(http), organization: organizationLoader(http) }
}
