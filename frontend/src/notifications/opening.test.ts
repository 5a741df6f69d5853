import { describe, expect, it } from 'vitest'
import { isNotFoundError, jumpLabel, openTarget, sourceEntries } from './opening'
import type { NotificationItem } from './api'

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
