import { describe, expect, it, vi } from 'vitest'
import {
  badgeLabel,
  checkChannels,
  checkedCount,
  extraEntries,
  isNotFoundError,
  isWriteDone,
  jumpLabel,
  openTarget,
  panelItems,
  panelTime,
  parseExtraData,
  preferenceBody,
  priorityTag,
  readPreferences,
  relativeTime,
  sourceEntries,
  statusTag,
  typeTag,
} from './rules'
import type { NotificationItem } from './api'
import { createPoller } from './poller'

// 2026-12-15 10:30 Beijing time
const now = new Date(Date.UTC(2026, 11, 15, 2, 30, 0))

describe('notification times', () => {
  it.each([
    ['2026-12-15 08:05:00', '08:05'],
    ['2026-12-14 11:00:00', '昨天 11:00'],
    ['2026-12-13 11:00:00', '昨天 11:00'],
    ['2026-12-13 10:00:00', '12-13 10:00'],
    ['2026-01-02 07:09:00', '01-02 07:09'],
    ['2025-06-01 07:09:00', '2025-06-01 07:09:00'],
    ['2026-12-15T00:05:00Z', '08:05'],
    ['不是时间', '不是时间'],
  ])('panel time of %s is %s', (sent, shown) => {
    expect(panelTime(sent, now)).toBe(shown)
  })

  it.each([
    ['2026-12-15 10:29:40', '刚刚'],
    ['2026-12-15 10:31:00', '刚刚'],
    ['2026-12-15 10:05:00', '25分钟前'],
    ['2026-12-15 07:30:00', '3小时前'],
    ['2026-12-12 10:30:00', '3天前'],
  ])('relative time of %s is %s', (sent, shown) => {
    expect(relativeTime(sent, now)).toBe(shown)
  })
})

describe('notification vocabulary', () => {
  it('labels known and unknown types and priorities', () => {
    expect(typeTag('task_urgent')).toEqual({ tone: 'danger', label: '紧急巡检' })
    expect(typeTag('odd')).toEqual({ tone: 'info', label: 'odd' })
    expect(priorityTag('high')).toEqual({ tone: 'warning', label: '高优先级' })
    expect(priorityTag('odd')).toEqual({ tone: 'primary', label: 'odd' })
  })

  it('reads the status tag from business state, read state and send state', () => {
    const base: NotificationItem = { id: 1, isRead: true, sendStatus: 'SUCCESS' }
    expect(statusTag({ ...base, businessStatus: 'CLOSED' }).label).toBe('业务已关闭')
    expect(statusTag({ ...base, isRead: false, businessStatus: 'RESOLVED' }).label).toBe('业务已结束')
    expect(statusTag({ ...base, isRead: false }).label).toBe('未读')
    expect(statusTag({ ...base, sendStatus: 'FAILED' }).label).toBe('发送失败')
    expect(statusTag({ ...base, sendStatus: 'PENDING' }).label).toBe('待发送')
    expect(statusTag(base).label).toBe('已读')
  })

  it('labels extra data keys and ignores extra data that is not JSON', () => {
    expect(parseExtraData('{oops')).toBeNull()
    expect(parseExtraData('[1]')).toBeNull()
    expect(extraEntries(parseExtraData('{"task_id":7,"zone":{"a":1}}'))).toEqual([
      { key: 'task_id', label: '巡检ID', value: '7' },
      { key: 'zone', label: 'zone', value: '{\n  "a": 1\n}' },
    ])
  })

  it('lists at most ten unread notifications of open business in the panel', () => {
    const list = Array.from({ length: 14 }, (_, i) => ({ id: i + 1, isRead: i === 0, businessStatus: i === 1 ? 'RESOLVED' : null }))
    expect(panelItems(list).map((n) => n.id)).toEqual([3, 4, 5, 6, 7, 8, 9, 10, 11, 12])
    expect(badgeLabel(3)).toBe('通知（3条未读）')
    expect(badgeLabel(0)).toBe('通知')
  })
})

describe('answer checks', () => {
  it('counts a write as done only with code 200 and success not false', () => {
    expect(isWriteDone({ code: 200 })).toBe(true)
    expect(isWriteDone({ code: 200, success: false })).toBe(false)
    expect(isWriteDone({ code: 0 })).toBe(false)
    expect(isWriteDone(null)).toBe(false)
  })

  it.each([
    [3, undefined, 3],
    [0, 5, 0],
    [-1, undefined, undefined],
    [1.5, undefined, undefined],
    ['2', undefined, undefined],
    [6, 5, undefined],
    [5, 5, 5],
  ])('count %s (max %s) checks to %s', (value, max, expected) => {
    expect(checkedCount(value, max)).toBe(expected)
  })

  it('finds a 404 wherever the error carries it', () => {
    expect(isNotFoundError({ code: 404 })).toBe(true)
    expect(isNotFoundError({ status: 404 })).toBe(true)
    expect(isNotFoundError({ response: { status: 404 } })).toBe(true)
    expect(isNotFoundError({ response: { status: 200, data: { code: 404 } } })).toBe(true)
    expect(isNotFoundError({ code: 500 })).toBe(false)
  })
})

describe('opening a notification', () => {
  it.each([
    [{ extraData: '{"resourceDeleted":true}', linkUrl: '/x' }, { kind: 'deleted' }, null],
    [{ linkUrl: '/station/detail?id=3' }, { kind: 'navigate', path: '/station/detail?id=3' }, '查看详情'],
    [{ relatedEntityType: 'TASK', relatedEntityId: 9 }, { kind: 'navigate', path: '/operations', query: { taskId: '9', openDetail: 'true' } }, '查看巡检'],
    [{ relatedEntityType: 'CALIBRATION', relatedEntityId: 4 }, { kind: 'navigate', path: '/ledger/calibration/detail/4' }, '查看校准记录'],
    [{ relatedEntityType: 'ALARM', relatedEntityId: 2 }, { kind: 'navigate', path: '/monitoring/alarms/detail/2' }, '查看告警'],
    [{ relatedEntityType: 'REAGENT', relatedEntityId: 2 }, { kind: 'detail' }, null],
    [{ extraData: 'not json' }, { kind: 'detail' }, null],
  ])('%j leads to %j', (fields, target, label) => {
    const n = { id: 1, ...fields } as NotificationItem
    expect(openTarget(n)).toEqual(target)
    expect(jumpLabel(n)).toBe(label)
  })

  it('records where the user came from', () => {
    expect(sourceEntries({ id: 5 })).toEqual([
      ['notification_source_id', '5'],
      ['notification_source_type', 'unknown'],
      ['notification_source_entity_id', ''],
    ])
  })
})

describe('notification preferences', () => {
  const good = {
    userCode: 'U1',
    enabled: true,
    taskEnabled: true,
    approvalEnabled: false,
    contractEnabled: true,
    stationEnabled: true,
    alarmEnabled: true,
    systemEnabled: true,
    enabledChannels: '["email"," SYSTEM ","FAX"]',
    emailQuietEnabled: false,
    emailQuietStartHour: null,
    emailQuietEndHour: null,
  }
  const available = ['SYSTEM', 'EMAIL']

  it('reads a valid answer, cleaning the channel codes', () => {
    const form = readPreferences(good, 'U1', available)
    expect(form.channels).toEqual(['EMAIL', 'SYSTEM'])
    expect(form.switches.approvalEnabled).toBe(false)
    expect([form.startHour, form.endHour]).toEqual([22, 8])
  })

  it('treats an empty channel list as every available channel, a comma list as a list', () => {
    expect(readPreferences({ ...good, enabledChannels: '[]' }, 'U1', available).channels).toEqual(available)
    expect(readPreferences({ ...good, enabledChannels: 'sms,email' }, 'U1', available).channels).toEqual(['EMAIL'])
    expect(readPreferences({ ...good, enabledChannels: '["NONE"]' }, 'U1', available).channels).toEqual([])
  })

  it.each([
    [[], 'U1', '通知偏好格式错误'],
    [{ ...good, userCode: 'U2' }, 'U1', '通知偏好所属用户不一致，请重新加载'],
    [{ ...good, taskEnabled: 'yes' }, 'U1', '通知开关格式错误'],
    [{ ...good, enabledChannels: '[1]' }, 'U1', '通知渠道设置格式错误'],
    [{ ...good, enabledChannels: null }, 'U1', '通知渠道设置格式错误'],
    [{ ...good, emailQuietStartHour: 22, emailQuietEndHour: null }, 'U1', '邮件免打扰时段格式错误'],
    [{ ...good, emailQuietStartHour: 24, emailQuietEndHour: 8 }, 'U1', '邮件免打扰时段格式错误'],
  ])('refuses %j', (data, userCode, message) => {
    expect(() => readPreferences(data, userCode, available)).toThrow(message)
  })

  it('refuses a capability list with unknown codes', () => {
    expect(checkChannels(['SYSTEM', 'WECHAT'])).toEqual(['SYSTEM', 'WECHAT'])
    expect(() => checkChannels(['SYSTEM', 'PIGEON'])).toThrow('通知渠道能力格式错误')
    expect(() => checkChannels('SYSTEM')).toThrow('通知渠道能力格式错误')
  })

  it('saves ["NONE"] when no channel is chosen and the hours only when quiet hours are on', () => {
    const form = readPreferences(good, 'U1', available)
    form.channels = []
    const body = preferenceBody(form, available)
    expect(body.enabledChannels).toBe('["NONE"]')
    expect(body).not.toHaveProperty('emailQuietStartHour')
    form.channels = ['EMAIL', 'SMS']
    form.emailQuietEnabled = true
    form.startHour = 23
    form.endHour = 7
    expect(preferenceBody(form, available)).toMatchObject({ enabledChannels: '["EMAIL"]', emailQuietStartHour: 23, emailQuietEndHour: 7 })
    form.endHour = 23
    expect(() => preferenceBody(form, available)).toThrow('开始与结束时间不能相同')
  })
})

describe('unread counter polling', () => {
  function setup(visible: { value: boolean }) {
    let tick: () => void = () => undefined
    const fetch = vi.fn()
    const poller = createPoller({
      fetch,
      loggedIn: () => true,
      visible: () => visible.value,
      setInterval: (fn) => ((tick = fn), 1),
      clearInterval: () => undefined,
    })
    return { poller, fetch, tick: () => tick() }
  }

  it('sends nothing while hidden and fetches on the first tick after becoming visible', () => {
    const visible = { value: false }
    const t = setup(visible)
    t.poller.start()
    t.tick()
    expect(t.fetch).not.toHaveBeenCalled()
    visible.value = true
    expect(t.fetch).not.toHaveBeenCalled()
    t.tick()
    expect(t.fetch).toHaveBeenCalledTimes(1)
  })

  it('fetches at start when visible and never when logged out', () => {
    const t = setup({ value: true })
    t.poller.start()
    expect(t.fetch).toHaveBeenCalledTimes(1)
    const fetch = vi.fn()
    const out = createPoller({ fetch, loggedIn: () => false, visible: () => true, setInterval: () => 1, clearInterval: () => undefined })
    out.start()
    out.poke()
    expect(fetch).not.toHaveBeenCalled()
  })
})

describe('center bookkeeping', () => {
  it('folds loads requested while one runs into one follow-up run', async () => {
    const { singleFlight, takeBatch, releaseBatch } = await import('./bus')
    let release: () => void = () => undefined
    const run = vi.fn(() => new Promise<void>((resolve) => (release = resolve)))
    const flight = singleFlight(run)
    void flight.request()
    void flight.request()
    void flight.request()
    expect(run).toHaveBeenCalledTimes(1)
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(run).toHaveBeenCalledTimes(2)
    release()
    await new Promise((r) => setTimeout(r, 0))
    expect(run).toHaveBeenCalledTimes(2)
    expect(takeBatch('u1')).toBe(true)
    expect(takeBatch('u1')).toBe(false)
    expect(takeBatch('u2')).toBe(true)
    releaseBatch('u1')
    expect(takeBatch('u1')).toBe(true)
  })
})
