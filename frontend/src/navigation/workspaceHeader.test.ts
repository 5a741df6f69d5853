import { describe, expect, it } from 'vitest'
import type { Workspace } from './types'
import { WORKSPACE_SCOPE_NOTICE, workspaceHeaderModel, workspaceTabLink, WorkspaceTabMemory } from './workspaceHeader'

const tab = (path: string, ...more: string[]) => ({ title: path, path, paths: [path, ...more] })
const ledgers: Workspace = {
  id: 'mixed',
  title: '台账',
  description: '',
  path: '/ledger/inspection',
  tabs: [tab('/ledger/inspection'), tab('/ledger/exception', '/ledger/abnormal'), tab('/ledger/calibration')],
}
const operations: Workspace = {
  id: 'operations',
  title: '工作任务',
  description: '',
  path: '/operations/todo-center',
  tabs: [tab('/operations/todo-center'), tab('/operations/task', '/operations/inspection'), tab('/operations/reports')],
}

describe('workspace tab links', () => {
  it('on a station-scoped page, keeps the station for scoped tabs and blocks the others', () => {
    const current = { path: '/ledger/inspection', query: { stationCode: ' ST01 ' } }
    const model = workspaceHeaderModel(ledgers, current)
    expect(model.tabs.map((t) => t.link)).toEqual([
      current,
      { path: '/ledger/exception', query: { stationCode: 'ST01' } },
      null,
    ])
    expect(model.notice).toBe(WORKSPACE_SCOPE_NOTICE)
    expect(model.stripLabel).toBe('台账功能页签')
    expect(model.tabs.map((t) => t.active)).toEqual([true, false, false])
  })

  it('links no other tab when the station code is blank', () => {
    const current = { path: '/operations/task', query: { stationCode: '   ' } }
    const links = operations.tabs.map((t) => workspaceTabLink(t, current))
    expect(links).toEqual([null, current, null])
  })

  it.each([
    ['a list value', ['A', 'B']],
    ['a control character', 'A\u0001'],
    ['null', null],
  ])('treats a station code that is %s as invalid', (_label, code) => {
    const current = { path: '/operations/task', query: { stationCode: code } }
    expect(workspaceTabLink(operations.tabs[2], current)).toBeNull()
  })

  it('uses remembered addresses off station-scoped pages and in the global scope', () => {
    const remembered = { path: '/operations/reports', query: { stationCode: 'X' }, hash: '#r' }
    expect(workspaceTabLink(operations.tabs[2], { path: '/operations/todo-center' }, remembered)).toBe(remembered)
    expect(workspaceTabLink(operations.tabs[0], { path: '/operations/task', query: {} })).toEqual({ path: '/operations/todo-center' })
    // Global scope: a scoped target keeps only a remembered global address.
    expect(workspaceTabLink(operations.tabs[2], { path: '/operations/task' }, remembered)).toEqual({ path: '/operations/reports' })
    const global = { path: '/operations/reports', query: { page: '2' } }
    expect(workspaceTabLink(operations.tabs[2], { path: '/operations/task' }, global)).toBe(global)
  })

  it('uses the remembered address of the same station', () => {
    const remembered = { path: '/ledger/abnormal', query: { stationCode: 'ST01', page: '3' } }
    expect(workspaceTabLink(ledgers.tabs[1], { path: '/ledger/inspection', query: { stationCode: 'ST01' } }, remembered)).toBe(remembered)
    expect(workspaceTabLink(ledgers.tabs[1], { path: '/ledger/inspection', query: { stationCode: 'ST02' } }, remembered)).toEqual({
      path: '/ledger/exception',
      query: { stationCode: 'ST02' },
    })
  })

  it('remembers the last address per tab until cleared', () => {
    const memory = new WorkspaceTabMemory()
    memory.remember(ledgers, { path: '/ledger/abnormal', query: { a: '1' } })
    expect(memory.get('/ledger/exception')).toEqual({ path: '/ledger/abnormal', query: { a: '1' }, hash: undefined })
    const model = workspaceHeaderModel(ledgers, { path: '/ledger/calibration' }, memory.asMap())
    expect(model.tabs[1].link).toMatchObject({ path: '/ledger/abnormal' })
    expect(model.notice).toBeUndefined()
    memory.clear()
    expect(memory.get('/ledger/exception')).toBeUndefined()
  })
})
