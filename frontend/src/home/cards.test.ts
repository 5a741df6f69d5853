import { describe, expect, it } from 'vitest'
import {
  availableCards,
  cardDef,
  cardDestination,
  cardErrorText,
  cardRequest,
  menuPaths,
  mnNames,
  organisationName,
  readCard,
  serviceEndDate,
} from './cards'

// 2026-12-05 10:00 Beijing time
const now = Date.UTC(2026, 11, 5, 2, 0, 0)
const ctx = { now }

const menu = [
  { path: '/workbench', children: [{ path: '/dashboard/console' }, { path: '/operations/task' }, { path: 'todo-center', children: [] }] },
  { path: '/monitoring-operations', children: [{ path: '/hj212/alert' }] },
  { path: '/organization-assets', children: [{ path: '/station' }, { path: '/consumables' }, { path: '/station-certificates' }] },
]

describe('card destination', () => {
  it.each([
    ['the station list when the menu holds it', ['/station', '/station/list', '/station/device'], '/station/list'],
    ['the section when the list is not in the menu', ['/station', '/station/device'], '/station'],
    ['the list even when only the list is in the menu', ['/station/list'], '/station/list'],
    ['nothing at all', ['/consumables'], null],
  ])('the overview card opens %s', (_, paths, expected) => {
    expect(cardDestination(cardDef('overview').target, new Set(paths))).toBe(expected)
  })

  it('a card without a page of its own opens its target', () => {
    expect(cardDestination(cardDef('alerts').target, new Set(['/hj212/alert']))).toBe('/hj212/alert')
  })
})

describe('card availability', () => {
  it('joins child paths to their parents', () => {
    const paths = menuPaths(menu)
    expect(paths.has('/workbench/todo-center')).toBe(true)
    expect(paths.has('/hj212/alert')).toBe(true)
  })

  it('gives an engineer the cards of their menu, with the stock cards but no contracts', () => {
    const keys = availableCards(menuPaths(menu), { orgCode: 'OPR', roles: ['ROLE_ENGINEER'] }).map((c) => c.key)
    expect(keys).toEqual(['overview', 'tasks', 'overdue', 'alerts', 'expired', 'expiring', 'low', 'certificates'])
  })

  it('shows the contract card only with the menu path and an organisation administrator', () => {
    const withContracts = menuPaths([...menu, { path: '/contracts', children: [{ path: 'portfolio' }] }])
    const admin = { orgCode: 'ENT', role: 'ROLE_ENTERPRISE_ADMIN', roles: [] }
    expect(availableCards(menuPaths(menu), admin).map((c) => c.key)).not.toContain('contracts')
    expect(availableCards(withContracts, admin).map((c) => c.key)).toContain('contracts')
    expect(availableCards(withContracts, { orgCode: '', roles: ['ROLE_ENTERPRISE_ADMIN'] }).map((c) => c.key)).not.toContain('contracts')
    expect(availableCards(withContracts, { orgCode: 'O', roles: 'ROLE_VIEWER,ROLE_OPERATOR_ADMIN' }).map((c) => c.key)).toContain('contracts')
  })

  it('keeps stock cards from platform administrators and from users without a station role', () => {
    const paths = menuPaths(menu)
    expect(availableCards(paths, { orgCode: 'O', roles: ['ROLE_OPERATOR', 'ROLE_PLATFORM_ADMIN'] }).map((c) => c.key)).not.toContain('low')
    expect(availableCards(paths, { orgCode: 'O', roles: ['ROLE_VIEWER'] }).map((c) => c.key)).not.toContain('low')
  })
})

describe('card requests and answers', () => {
  it('asks approvals for pages from 1 and the others from 0, five rows a page', () => {
    expect(cardRequest(cardDef('approvals'), 2).params).toEqual({ page: 2, size: 5 })
    expect(cardRequest(cardDef('overdue'), 2).params).toEqual({ pendingOnly: true, flowStatus: 'TIMEOUT', page: 1, size: 5 })
    expect(cardRequest(cardDef('alerts'), 3).params).toEqual({})
  })

  it('accepts code 0 and refuses success false or another code', () => {
    expect(readCard(cardDef('overview'), { code: 0, data: { stationTotal: 4 } }, 1, ctx)).toMatchObject({ total: 4 })
    expect(() => readCard(cardDef('overview'), { code: 200, success: false, data: { stationTotal: 4 } }, 1, ctx)).toThrow()
    expect(() => readCard(cardDef('overview'), { code: 201, data: { stationTotal: 4 } }, 1, ctx)).toThrow()
    expect(() => readCard(cardDef('overview'), { code: 200, data: { stationTotal: '4' } }, 1, ctx)).toThrow('站点统计格式异常')
    expect(() => readCard(cardDef('alerts'), { code: 200, data: {} }, 1, ctx)).toThrow('列表格式异常')
  })

  it('moves a paged card beyond the last page to the last page and back to page 1 when empty', () => {
    const answer = (total: number) => ({ code: 200, data: { content: [], totalElements: total, number: 2, size: 5 } })
    expect(readCard(cardDef('tasks'), answer(6), 3, ctx)).toEqual({ kind: 'reload', page: 2 })
    expect(readCard(cardDef('tasks'), answer(0), 2, ctx)).toEqual({ kind: 'reload', page: 1 })
    expect(readCard(cardDef('tasks'), answer(0), 1, ctx)).toMatchObject({ kind: 'done', total: 0 })
  })

  it('clamps the local page of a list source', () => {
    const alerts = Array.from({ length: 7 }, (_, i) => ({ id: i + 1, status: 'ACTIVE', alertLevel: 'ALERT', mnNumber: 'M1', createdAt: 't' }))
    const out = readCard(cardDef('alerts'), { code: 200, data: alerts }, 4, ctx)
    expect(out).toMatchObject({ kind: 'done', total: 7, page: 2 })
    if (out.kind === 'done') expect(out.rows.map((r) => r.id)).toEqual(['6', '7'])
  })

  it.each([
    [{ code: 1107, kind: 'permission' }, '当前账号未分配可查看的站点，请联系组织管理员'],
    [{ kind: 'permission', code: 403 }, '当前账号暂无查看权限'],
    [{ status: 403 }, '当前账号暂无查看权限'],
    [{ kind: 'server', code: 500 }, '加载失败，请重试'],
  ])('failure %j shows %s', (error, text) => {
    expect(cardErrorText(error)).toBe(text)
  })
})

describe('rows', () => {
  it('keeps unfinished work orders and writes their meta', () => {
    const out = readCard(
      cardDef('tasks'),
      {
        code: 200,
        data: {
          content: [
            { id: 1, type: 'MONTHLY_OPS', workflowNo: 'WO1', flowStatus: 'TIMEOUT', stationCode: 'S1', stationName: '一号站', planStartTime: '2026-12-01 08:00:00', deadline: '', completedItems: 2, totalItems: 9, finishedAt: null, taskExecution: { canExecute: true } },
            { id: 2, type: 'ODD', flowStatus: 'RUNNING', stationCode: 'S2', finishedAt: null },
            { id: 3, flowStatus: 'FINISHED', finishedAt: null },
            { id: 4, flowStatus: 'RUNNING', finishedAt: '2026-12-02 10:00:00' },
          ],
          totalElements: 4,
        },
      },
      1,
      ctx,
    )
    if (out.kind !== 'done') throw new Error('expected rows')
    expect(out.rows).toHaveLength(2)
    expect(out.rows[0]).toMatchObject({
      title: '一号站',
      subtitle: '月度维护 · WO1',
      meta: '计划 2026-12-01 · 截止 未设置 · 已完成 2/9 项',
      status: '已逾期',
      tone: 'danger',
      action: '去处理',
      path: '/operations/task',
      query: { taskId: '1', openDetail: 'true' },
    })
    expect(out.rows[1]).toMatchObject({ title: '站点名称待完善', subtitle: '运维任务', status: '执行中', tone: 'primary', action: '查看' })
  })

  it('ends a contract on the day before an end instant at Beijing midnight', () => {
    expect(serviceEndDate('2026-12-11T00:00:00+08:00')).toBe('2026-12-10')
    expect(serviceEndDate('2026-12-10T16:00:00Z')).toBe('2026-12-10')
    expect(serviceEndDate('2026-12-11T00:00:00.001+08:00')).toBe('2026-12-11')
    // the status, end and pending flag as the contract and its service periods name them
    const contracts = [
      {
        id: 1, contractNumber: 'HT-1', hasPending: false,
        display: { orgName: '一号企业', stationName: { S1: '一号站' } },
        stations: [
          { stationCode: 'S1', contractStatus: 'ACTIVE', endDate: '2026-12-11T00:00:00+08:00' },
          { stationCode: 'S2', contractStatus: 'ACTIVE', endDate: '2026-12-06T00:00:00+08:00' },
          { stationCode: 'S3', contractStatus: 'ACTIVE', endDate: '2027-03-01T00:00:00+08:00' },
          { stationCode: 'S6', contractStatus: 'TERMINATED', endDate: '2026-12-06T00:00:00+08:00' },
        ],
      },
      { id: 2, contractNumber: 'HT-2', hasPending: true, stations: [{ stationCode: 'S4', contractStatus: 'EXPIRED', endDate: '2026-12-03T00:00:00+08:00' }] },
      { id: 3, contractNumber: 'HT-3', hasPending: false, stations: [{ stationCode: 'S5', contractStatus: 'TERMINATED', endDate: '2026-12-03T00:00:00+08:00' }] },
    ]
    const out = readCard(cardDef('contracts'), { code: 200, data: contracts }, 1, ctx)
    if (out.kind !== 'done') throw new Error('expected rows')
    expect(out.rows.map((r) => [r.code, r.status, r.tone])).toEqual([
      ['S4', '已过期 3 天', 'danger'],
      ['S2', '今日到期', 'warning'],
      ['S1', '5 天后到期', 'warning'],
    ])
    expect(out.rows[2].description).toBe('合同 HT-1 · 服务期至 2026-12-10')
    expect(out.rows[2]).toMatchObject({ title: '一号站', subtitle: '一号企业' })
    expect(out.rows[1].title).toBe('S2')
    expect(out.rows[0].meta).toBe('已有续签申请，请查看办理进度')
    expect(out.rows[1].meta).toBe('请核对服务期并办理续签')
  })

  it('names alerts by the MN list and marks their confirmation state', () => {
    // the connection-test list and the alert records as the server names their fields
    const names = mnNames({ code: 200, data: [{ mnNumber: 'M1', stationName: '一号站' }] })
    const out = readCard(
      cardDef('alerts'),
      {
        code: 200,
        data: [
          { id: 1, mnNumber: 'M1', monitoringFactors: 'COD', alertLevel: 'WARNING', status: 'ACKNOWLEDGED', isAcknowledged: true, createdAt: '2026-12-05 08:00:00', requireManualConfirm: true },
          { id: 2, mnNumber: 'M2', monitoringFactors: 'NH3', alertLevel: 'ALERT', status: 'ACTIVE', isAcknowledged: false, createdAt: '2026-12-05 09:00:00', requireManualConfirm: true },
          { id: 3, mnNumber: 'M2', alertLevel: 'ALERT', status: 'RESOLVED' },
          { id: 4, mnNumber: 'M2', alertLevel: 'ALERT', status: 'ACTIVE', isAcknowledged: false, createdAt: '2026-12-05 10:00:00', requireManualConfirm: false },
        ],
      },
      1,
      { now, mnNames: names },
    )
    if (out.kind !== 'done') throw new Error('expected rows')
    expect(out.rows.map((r) => [r.title, r.code, r.subtitle, r.status, r.tone, r.meta])).toEqual([
      ['一号站', 'M1', 'COD', '预警', 'warning', '2026-12-05 08:00:00 · 已确认待解除'],
      ['站点名称待确认', 'M2', 'NH3', '告警', 'danger', '2026-12-05 09:00:00 · 待确认'],
      ['站点名称待确认', 'M2', '', '告警', 'danger', '2026-12-05 10:00:00'],
    ])
  })

  it('builds to-do, approval, stock and certificate rows', () => {
    const todo = readCard(cardDef('work'), { code: 200, data: { content: [{ id: 1, todoNumber: 'TD1', status: 'POOLED', urgency: 'URGENT', stationCode: 'S1', workflowId: null, deadline: '2026-12-09 18:00:00' }], totalElements: 1 } }, 1, ctx)
    if (todo.kind !== 'done') throw new Error('expected rows')
    expect(todo.rows[0]).toMatchObject({ title: '工作待办', status: '已汇总', tone: 'danger', meta: '截止 2026-12-09', path: '/operations/todo-center', query: { tab: 'todos', todoKind: 'WORK', stationCode: 'S1' } })

    const approvals = readCard(cardDef('approvals'), { code: 200, data: { records: [{ approvalId: 'AP5', submitTime: '2026-12-04T02:00:00Z' }, { approvalId: 'AP6', approvalTitle: '校准记录审批 - COD', submitterName: '陈志远', submitTime: '2026-12-04 10:00:00' }], total: 2, current: 1, size: 5 } }, 1, ctx)
    if (approvals.kind !== 'done') throw new Error('expected rows')
    expect(approvals.rows[0]).toMatchObject({ title: '待审批事项', code: 'AP5', meta: '提交人待完善 · 2026-12-04 10:00:00', status: '待我审批', approvalId: 'AP5' })
    expect(approvals.rows[1]).toMatchObject({ title: '校准记录审批 - COD', meta: '陈志远 · 2026-12-04 10:00:00', approvalId: 'AP6' })

    const stock = readCard(cardDef('expired'), { code: 200, data: { content: [{ id: 2, consumableName: '试剂', itemNumber: 'CS1', unopenedExpiryDate: '2026-12-01', openedExpiryDate: null }], totalElements: 1 } }, 1, ctx)
    if (stock.kind !== 'done') throw new Error('expected rows')
    expect(stock.rows[0]).toMatchObject({ status: '库存已过期', tone: 'danger', description: '未开封有效期 2026-12-01 · 开封有效期 未设置' })

    const certs = readCard(cardDef('certificates'), { code: 200, data: [{ id: 1, holderName: '', stationName: '一号站', certificateCode: 'C1', validUntil: '2026-12-03' }, { id: 2, holderName: '二号站', validUntil: '2026-12-20' }] }, 1, ctx)
    if (certs.kind !== 'done') throw new Error('expected rows')
    expect(certs.rows.map((r) => [r.title, r.status, r.description])).toEqual([
      ['一号站', '已过期', '有效期至 2026-12-03'],
      ['二号站', '即将到期', '有效期至 2026-12-20'],
    ])
  })

  it('writes the heading from the profile', () => {
    expect(organisationName({ organization: { orgName: '苏环' }, orgName: 'x' })).toBe('苏环')
    expect(organisationName({ orgName: '备用' })).toBe('备用')
    expect(organisationName({})).toBe('当前组织')
  })
})
