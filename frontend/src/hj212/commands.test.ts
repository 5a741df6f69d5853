import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  answerText,
  clearStaleDependents,
  commandParams,
  commandStations,
  createStatusPoller,
  fieldOptions,
  groupOptions,
  receivedText,
  resultStatus,
  type Command,
  type CommandResult,
} from './commands'
import { alertFigures, alertIdFromQuery, filterAlerts, openAlertsEmptyText, historyParams, isGlobalRule, newRule, parseChannels, recipientLabel, ruleScopeCounts, switchHint, tabFromQuery, validateRecipient, validateRule } from './alerts'

const INFO: Command = {
  id: 'info', name: '提取现场机信息', cn: '3020', category: 'sync',
  fields: [
    { key: 'PolId', label: '因子', type: 'select', options: [{ value: 'w01018', label: 'COD', scope: 'analyser' }, { value: 'w21003', label: '氨氮', scope: 'nh3' }] },
    { key: 'InfoId', label: '信息编码', type: 'select', dependsOn: 'PolId', options: [
      { value: 'i11001', label: '数采仪时间', scope: 'unit' },
      { value: 'i13004', label: '消解温度', scope: 'analyser' },
      { value: 'i12001', label: '工作状态', scope: 'instrument' },
      { value: 'i13005', label: '无范围' },
    ] },
    { key: 'BeginTime', label: '开始时间', type: 'datetime' },
    { key: 'Count', label: '数量', type: 'number', unit: '条' },
  ],
}

describe('command parameters', () => {
  it('sends numbers as text, date-times in HJ 212 form and leaves empties out', () => {
    expect(commandParams(INFO, { PolId: 'w01018', InfoId: '', BeginTime: '2024-05-01 08:30:00', Count: 5 })).toEqual({
      PolId: 'w01018', BeginTime: '20240501083000', Count: '5',
    })
  })

  it('cascades select options by the parent scope', () => {
    const info = INFO.fields![1]
    expect(fieldOptions(INFO, info, {}).map((o) => o.value)).toEqual(['i11001'])
    expect(fieldOptions(INFO, info, { PolId: 'w01018' }).map((o) => o.value)).toEqual(['i13004', 'i12001'])
    expect(fieldOptions(INFO, info, { PolId: 'w21003' }).map((o) => o.value)).toEqual(['i12001'])
  })

  it('clears an information code that the new factor no longer offers', () => {
    const values: Record<string, unknown> = { PolId: 'w01018', InfoId: 'i13004' }
    values.PolId = 'w21003'
    expect(clearStaleDependents(INFO, values, 'PolId')).toBe(true)
    expect(values.InfoId).toBe('')
    const kept: Record<string, unknown> = { PolId: 'w21003', InfoId: 'i12001' }
    expect(clearStaleDependents(INFO, kept, 'PolId')).toBe(false)
  })

  it('groups options only when every one has a group', () => {
    const grouped = groupOptions(INFO.fields![0], [{ value: 'a', label: 'A', group: '水' }, { value: 'b', label: 'B', group: '水' }])
    expect(grouped.groups.map((g) => g.label)).toEqual(['水 (2)'])
    const flat = groupOptions({ key: 'x', label: 'x', type: 'select', unit: 'mg/L' }, [{ value: 'a', label: 'A', group: '水' }, { value: 'b', label: 'B' }])
    expect(flat).toEqual({ grouped: false, groups: [{ label: '', options: [{ value: 'a', label: 'A (mg/L)' }, { value: 'b', label: 'B (mg/L)' }] }] })
  })

  it('lists online stations first with their protocol tag', () => {
    const s = commandStations([
      { mnNumber: 'A', stationName: '', protocolVersion: 'HJ212_2017', online: false },
      { mnNumber: 'B', stationName: '二号站', protocolVersion: 'HJ212_2025', online: true },
    ])
    expect(s).toEqual([
      { mnNumber: 'B', label: '二号站', protocolTag: '2025', online: true },
      { mnNumber: 'A', label: 'A', protocolTag: '2017', online: false },
    ])
  })
})

describe('command answers', () => {
  const sent = (ack?: CommandResult['ack']): CommandResult => ({ mnNumber: 'M', sent: true, online: true, qn: 'q', ack })
  it.each([
    [sent({ dataStatus: 'COMPLETED_EMPTY', exeRtn: 1 }), '执行成功，未收到原始监测数据'],
    [sent({ dataStatus: 'COMPLETED_WITH_DATA' }), '执行成功，原始监测数据已入库'],
    [sent({ exeRtn: 1, qnRtn: 1 }), '✓ 执行成功'],
    [sent({ exeRtn: 2 }), '执行失败(2)'],
    [sent({ qnRtn: 1 }), '设备已接收'],
    [sent({ qnRtn: 3 }), '拒绝(3)'],
    [sent(), '等待应答'],
    [{ mnNumber: 'M', sent: false, online: false }, '—'],
  ])('%o shows %s', (result, text) => {
    expect(answerText(result).text).toBe(text)
  })

  it('shows status and received data', () => {
    expect(resultStatus({ mnNumber: 'M', sent: false, online: true }).label).toBe('失败')
    expect(resultStatus({ mnNumber: 'M', sent: false, online: false }).label).toBe('离线')
    expect(receivedText(sent({ dataCount: 3, expectsData: true }))).toBe('3 帧 · 入库 0 条')
    expect(receivedText(sent({ dataCount: 0, expectsData: false }))).toBe('')
  })
})

describe('status polling', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('polls a frame answered only with QnRtn until ExeRtn arrives', async () => {
    const results: CommandResult[] = [{ mnNumber: 'M', sent: true, online: true, qn: 'q1' }, { mnNumber: 'X', sent: false, online: false }]
    const answers = [{ status: 'unknown' }, { status: 'acked', qnRtn: 1 }, { status: 'done', qnRtn: 1, exeRtn: 1 }]
    const fetchStatus = vi.fn(async () => answers.shift() ?? { status: 'done', exeRtn: 1 })
    const poller = createStatusPoller({ fetchStatus, results: () => results })
    poller.start()
    await vi.advanceTimersByTimeAsync(2000)
    expect(results[0].ack).toBeUndefined()
    await vi.advanceTimersByTimeAsync(2000)
    expect(answerText(results[0]).text).toBe('设备已接收')
    await vi.advanceTimersByTimeAsync(2000)
    expect(answerText(results[0]).text).toBe('✓ 执行成功')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(fetchStatus).toHaveBeenCalledTimes(3)
    expect(poller.running).toBe(false)
  })

  it('gives up after 30 seconds and stops on request', async () => {
    const results: CommandResult[] = [{ mnNumber: 'M', sent: true, online: true, qn: 'q1' }]
    const fetchStatus = vi.fn(async () => ({ status: 'acked', qnRtn: 1 }))
    const poller = createStatusPoller({ fetchStatus, results: () => results })
    poller.start()
    await vi.advanceTimersByTimeAsync(60_000)
    expect(fetchStatus.mock.calls.length).toBeLessThanOrEqual(15)
    expect(fetchStatus.mock.calls.length).toBeGreaterThanOrEqual(14)
    expect(poller.running).toBe(false)
    poller.start()
    poller.stop()
    const before = fetchStatus.mock.calls.length
    await vi.advanceTimersByTimeAsync(10_000)
    expect(fetchStatus.mock.calls.length).toBe(before)
  })
})

describe('alerts', () => {
  const alerts = [
    { id: 1, mnNumber: 'M1', alertLevel: 'ALERT', status: 'ACTIVE', message: 'COD 超标', requireManualConfirm: true, isAcknowledged: false },
    { id: 2, mnNumber: 'M2', alertLevel: 'WARNING', status: 'ACKNOWLEDGED', message: '氨氮', requireManualConfirm: true, isAcknowledged: true },
    { id: 3, mnNumber: 'M2', alertLevel: 'WARNING', status: 'ACTIVE', message: 'SO2', requireManualConfirm: false },
  ]
  const stations = new Map([['M2', { stationCode: 'ST-9', stationName: '春江排口' }]])

  it('counts and filters', () => {
    expect(alertFigures(alerts)).toEqual({ open: 3, unconfirmed: 1, warning: 2, alert: 1 })
    const f = (patch: object) => filterAlerts(alerts, { level: '', pendingOnly: false, keyword: '', ...patch }, stations).map((a) => a.id)
    expect(f({ level: 'WARNING' })).toEqual([2, 3])
    expect(f({ pendingOnly: true })).toEqual([1])
    expect(f({ keyword: 'st-9' })).toEqual([2, 3])
    expect(f({ keyword: 'cod' })).toEqual([1])
  })

  it.each([
    ['factor code', 'so2', [4]],
    ['factor name', '二氧化硫', [4]],
    ['message only', '超限', [5]],
  ])('finds an alert by its %s', (_, keyword, ids) => {
    const rows = [
      { id: 4, mnNumber: 'M3', monitoringFactors: 'SO2', factorName: '二氧化硫', message: '数采仪离线' },
      { id: 5, mnNumber: 'M3', monitoringFactors: 'NOX', message: '超限' },
    ]
    expect(filterAlerts(rows, { level: '', pendingOnly: false, keyword }, stations).map((a) => a.id)).toEqual(ids)
  })

  it.each([
    [{ level: '', pendingOnly: false, keyword: '  ' }, '暂无未解除告警'],
    [{ level: 'ALERT', pendingOnly: false, keyword: '' }, '没有符合筛选条件的告警'],
    [{ level: '', pendingOnly: true, keyword: '' }, '没有符合筛选条件的告警'],
    [{ level: '', pendingOnly: false, keyword: 'COD' }, '没有符合筛选条件的告警'],
  ])('empty list text for %j', (filter, text) => {
    expect(openAlertsEmptyText(filter)).toBe(text)
  })

  it('reads the query', () => {
    expect(alertIdFromQuery('42')).toBe('42')
    expect(alertIdFromQuery('4a')).toBeNull()
    expect(tabFromQuery('rules')).toBe('rules')
    expect(tabFromQuery('x')).toBe('records')
    expect(historyParams({ keyword: ' k ', stationCode: '', status: 'CLOSED', level: '', createdRange: ['2024-01-01', '2024-01-31'] }, 2, 20)).toEqual({
      page: 1, size: 20, keyword: 'k', status: 'CLOSED', createdFrom: '2024-01-01', createdTo: '2024-01-31',
    })
  })

  it('validates rules and scopes them', () => {
    const rule = { ...newRule(), stationCode: 'S', mnNumber: 'M1', deviceCode: 'D', monitoringFactors: 'COD' }
    expect(validateRule(rule, ['M1'])).toBe('')
    expect(validateRule({ ...rule, stationCode: '' }, ['M1'])).toBe('请选择站点')
    expect(validateRule(rule, ['M2'])).toBe('请选择当前站点有效的 MN 绑定')
    expect(validateRule({ ...rule, thresholdValue: null }, ['M1'])).toBe('请输入上限')
    expect(newRule()).toMatchObject({ dataType: 'REALTIME', thresholdValue: 0, warningPercent: 80, alertLevel: 'WARNING', stagnationHours: 6 })
    expect(isGlobalRule({ mnNumber: ' ' })).toBe(true)
    expect(ruleScopeCounts([{ mnNumber: '' }, { mnNumber: 'M' }, {}])).toEqual({ all: 3, global: 2, station: 1 })
  })

  it('handles recipients and switches', () => {
    expect(parseChannels('["SYSTEM","SMS"]')).toEqual(['SYSTEM', 'SMS'])
    expect(parseChannels('oops')).toEqual([])
    expect(recipientLabel({ recipientType: 'USER', recipientId: 17 })).toBe('旧 ID 17（需重配）')
    expect(recipientLabel({ recipientType: 'ROLE', recipientRole: 'ROLE_STATION_MANAGER' })).toBe('站点负责人')
    const form = { recipientType: 'USER', recipientCode: '', recipientRole: '', priority: 0, channels: ['SYSTEM'] }
    expect(validateRecipient(form, ['SYSTEM'])).toBe('请输入用户编码')
    expect(validateRecipient({ ...form, recipientType: 'ROLE' }, ['SYSTEM'])).toBe('请选择角色')
    expect(validateRecipient({ ...form, recipientType: 'ALL', channels: ['SMS'] }, ['SYSTEM'])).toBe('请至少选择一种通知渠道')
    expect(switchHint({ alert: { enabled: false } })).toBe('已停止预警与通知')
    expect(switchHint({ alert: { enabled: true }, access: { allowed: true, reason: 'ACTIVE' } })).toBe('按已启用规则及系统检测执行')
    expect(switchHint({ alert: { enabled: true }, access: { allowed: false, reason: 'UNBOUND' } })).toBe('待接入资格生效')
  })
})
