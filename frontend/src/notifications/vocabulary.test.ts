import { describe, expect, it } from 'vitest'
import { extraEntries, parseExtraData, priorityTag, statusTag, typeTag } from './vocabulary'
import { badgeLabel, panelItems } from './answers'
import type { NotificationItem } from './api'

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
