import { describe, expect, it } from 'vitest'
import { availableActions, isEditable, type ActionRecord } from './recordActions'

const ALL = ['CONFIRM', 'SUBMIT', 'ACCEPT', 'UPDATE']
const can = (perms: string[]) => (p: string) => perms.some((x) => p === 'TREATMENT:' + x)

describe('availableActions', () => {
  it.each<[string, ActionRecord, string[], string, string[]]>([
    ['a draft', { kind: 'FLOW', ledgerStatus: 'DRAFT' }, ALL, 'u1', ['confirm']],
    ['a draft without CONFIRM', { kind: 'FLOW', ledgerStatus: 'DRAFT' }, ['SUBMIT', 'UPDATE'], 'u1', []],
    ['a record without status', { kind: 'FLOW' }, ALL, 'u1', ['confirm']],
    ['a rejected record', { kind: 'FLOW', status: 'REJECTED' }, ALL, 'u1', ['confirm']],
    ['a rejected record already confirmed', { kind: 'FLOW', status: 'REJECTED', confirmedBy: 'u1' }, ALL, 'u1', []],
    ['a confirmed record', { kind: 'FLOW', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1' }, ALL, 'u1', ['submit']],
    ['a completed record without SUBMIT', { kind: 'FLOW', ledgerStatus: 'COMPLETED' }, ['CONFIRM', 'UPDATE'], 'u1', []],
    ['a pending record', { kind: 'FLOW', ledgerStatus: 'PENDING' }, ALL, 'u1', []],
    ['an approved record', { kind: 'FLOW', ledgerStatus: 'APPROVED' }, ALL, 'u1', ['void', 'correct']],
    ['a reviewed record without UPDATE', { kind: 'FLOW', ledgerStatus: 'REVIEWED' }, ['CONFIRM', 'SUBMIT'], 'u1', []],
    ['a void record', { kind: 'FLOW', ledgerStatus: 'VOID' }, ALL, 'u1', []],
    ['an open handover, for the receiver', { kind: 'HANDOVER', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2' }, ALL, 'u2', ['handover-accept']],
    ['an open handover, for its creator', { kind: 'HANDOVER', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2' }, ALL, 'u1', ['handover-recall']],
    ['an open handover, for someone else', { kind: 'HANDOVER', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2' }, ALL, 'u3', []],
    ['an open handover, receiver without ACCEPT', { kind: 'HANDOVER', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2' }, ['CONFIRM', 'SUBMIT'], 'u2', []],
    ['an accepted handover', { kind: 'HANDOVER', ledgerStatus: 'CONFIRMED', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2', acceptedBy: 'u2' }, ALL, 'u1', ['submit']],
    ['a void handover', { kind: 'HANDOVER', ledgerStatus: 'VOID', confirmedBy: 'u1', createdBy: 'u1', handoverTo: 'u2' }, ALL, 'u2', []],
  ])('%s', (_name, record, perms, user, expected) => {
    expect(availableActions(record, can(perms), user)).toEqual(expected)
  })

  it.each([
    ['DRAFT', null, true, true],
    ['DRAFT', null, false, false],
    ['WITHDRAWN', null, true, true],
    ['DRAFT', 'u1', true, false],
    ['PENDING', null, true, false],
    ['APPROVED', null, true, false],
  ])('status %s confirmed by %s, opened for editing %s: editable %s', (status, confirmedBy, opened, expected) => {
    expect(isEditable({ ledgerStatus: status, confirmedBy }, opened)).toBe(expected)
  })
})
