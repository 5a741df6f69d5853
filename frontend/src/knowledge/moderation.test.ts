import { describe, expect, it } from 'vitest'
import { operationsSummary, reportReasonValid, resolutionNoteValid } from './moderation'

describe('reports and operations figures', () => {
  it('a resolution note of 4 characters is not enough (both resolve buttons stay disabled)', () => {
    expect(resolutionNoteValid('核实广告')).toBe(false)
    expect(resolutionNoteValid(' 核实为广告 ')).toBe(true)
    expect(resolutionNoteValid(undefined)).toBe(false)
  })

  it('needs 5 to 1000 characters of report reason', () => {
    expect(reportReasonValid('四个字符')).toBe(false)
    expect(reportReasonValid('五个字符了')).toBe(true)
    expect(reportReasonValid('x'.repeat(1001))).toBe(false)
  })

  it('marks operations figures as an error when disk is low or backup overdue', () => {
    expect(operationsSummary({ freeBytes: 2 * 1073741824, failedFiles: 1, backup: { completedAt: '2026-01-01T00:00:00Z' } })).toEqual({
      disk: '2.00 GB', failed: 1, backup: '2026-01-01T00:00:00Z', error: false,
    })
    expect(operationsSummary({ backup: null, backupOverdue: true }).backup).toBe('尚无近期成功备份，请检查服务')
    expect(operationsSummary({ lowDisk: true }).error).toBe(true)
  })
})
