// The figures over the loaded page of the comparison list: they describe that page only, so
// they are labelled as such; the whole list's size is the server's total.

export interface PageFigures {
  rows: number
  passed: number
  failed: number
  pending: number
}

export function pageFigures(rows: readonly { isPassed?: unknown; ledgerStatus?: unknown }[]): PageFigures {
  return {
    rows: rows.length,
    passed: rows.filter((r) => r.isPassed === 'Y').length,
    failed: rows.filter((r) => r.isPassed === 'N').length,
    pending: rows.filter((r) => r.ledgerStatus === 'IN_REVIEW' || r.ledgerStatus === 'IN_APPROVAL').length,
  }
}

export function figuresLine(f: PageFigures, total: number): string {
  return `共 ${total} 条；本页 ${f.rows} 条：合格 ${f.passed} · 不合格 ${f.failed} · 待审核 ${f.pending}`
}
