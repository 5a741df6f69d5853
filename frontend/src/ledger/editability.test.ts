import { describe, expect, it } from 'vitest'
import { ledgerEditable, repairEditable } from './editability'

const LEDGER = ['DRAFT', 'COMPLETED', 'PENDING', 'IN_REVIEW', 'IN_APPROVAL', 'REVIEWED', 'APPROVED', 'REJECTED', 'WITHDRAWN', 'CANCELLED', 'VOID', 'NONE']
const REPAIR = ['DRAFT', 'IN_PROGRESS', 'COMPLETED', 'ACCEPTED', 'REJECTED', 'ON_HOLD', 'CANCELLED']

describe('ledger editability', () => {
  it('only drafts and records sent back are written; completed and pending content stays as it was', () => {
    expect(LEDGER.filter((s) => ledgerEditable(false, s))).toEqual(['DRAFT', 'REJECTED', 'WITHDRAWN'])
    expect(ledgerEditable(true, undefined)).toBe(true)
  })

  it('repairs: ledger status × repair status', () => {
    const table = LEDGER.flatMap((l) => REPAIR.filter((r) => repairEditable(false, l, r)).map((r) => `${l}/${r}`))
    expect(table).toEqual(['DRAFT/DRAFT', 'DRAFT/IN_PROGRESS', 'DRAFT/ON_HOLD'])
    expect(repairEditable(true, undefined, undefined)).toBe(true)
  })
})
