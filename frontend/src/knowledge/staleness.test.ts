import { describe, expect, it } from 'vitest'
import { createStaleness } from './staleness'

describe('staleness', () => {
  it('drops answers once the login scope changed', () => {
    let scope = 'user 1'
    const s = createStaleness(() => scope)
    const token = s.capture()
    expect(s.isCurrent(token)).toBe(true)
    scope = 'user 2'
    expect(() => s.assert(token)).toThrow('请求所属页面或账号已变化')
  })

  it('a newer load of the same family supersedes an older one', () => {
    const s = createStaleness(() => 'scope')
    const list1 = s.capture('list')
    const detail = s.capture('detail')
    const list2 = s.capture('list')
    expect([s.isCurrent(list1), s.isCurrent(detail), s.isCurrent(list2)]).toEqual([false, true, true])
  })
})
