import { describe, expect, it } from 'vitest'
import { figuresLine, pageFigures } from './pageFigures'

describe('comparison list figures', () => {
  it('counts the loaded page and keeps the server total apart', () => {
    const rows = [
      { isPassed: 'Y', ledgerStatus: 'APPROVED' },
      { isPassed: 'N', ledgerStatus: 'REJECTED' },
      { isPassed: '', ledgerStatus: 'IN_REVIEW' },
      { isPassed: null, ledgerStatus: 'IN_APPROVAL' },
      { isPassed: 'Y', ledgerStatus: 'DRAFT' },
    ]
    const f = pageFigures(rows)
    expect(f).toEqual({ rows: 5, passed: 2, failed: 1, pending: 2 })
    expect(figuresLine(f, 42)).toBe('共 42 条；本页 5 条：合格 2 · 不合格 1 · 待审核 2')
    expect(figuresLine(pageFigures([]), 0)).toBe('共 0 条；本页 0 条：合格 0 · 不合格 0 · 待审核 0')
  })
})
