import { describe, expect, it } from 'vitest'
import { correctionRefusal, CORRECTION_MESSAGES, directEditRefusal } from './corrections'

describe('corrections and direct edits', () => {
  const { notAllowed, draftOnly } = CORRECTION_MESSAGES
  it.each([
    // status, correction refusal, direct edit refusal
    ['DRAFT', notAllowed, null],
    ['COMPLETED', notAllowed, draftOnly],
    ['IN_REVIEW', notAllowed, draftOnly],
    ['IN_APPROVAL', notAllowed, draftOnly],
    ['APPROVED', null, draftOnly],
    ['REJECTED', null, draftOnly],
    ['WITHDRAWN', notAllowed, draftOnly],
    ['VOID', notAllowed, draftOnly],
    ['approved', notAllowed, draftOnly],
  ])('a %s record: correction %s, direct edit %s', (ledgerStatus, correction, edit) => {
    expect(correctionRefusal({ ledgerStatus })).toBe(correction)
    expect(directEditRefusal({ ledgerStatus })).toBe(edit)
  })
  it('a new record is saved directly and cannot be corrected', () => {
    expect(directEditRefusal(null)).toBeNull()
    expect(correctionRefusal(null)).toBe(notAllowed)
  })
})
