import { describe, expect, it, vi } from 'vitest'

const saved: { blob: Blob; name: string }[] = []
vi.mock('@/desktop', () => ({ saveBlob: vi.fn(async (blob: Blob, name: string) => void saved.push({ blob, name })) }))

import { exportReport } from './exportReport'

describe('workbook export', () => {
  it('writes a report whose keys collide after the replacement and the cut, or are empty', async () => {
    const long = '检查项目明细'.repeat(6)
    const report = { 'a:b': [{ x: 1 }], 'a/b': [{ x: 2 }], [long + '甲']: [1], [long + '乙']: [2], '': [3], 巡检汇总: [4], workflowNo: 'WO-1' }
    await expect(exportReport(report, 'WO-1', 1)).resolves.toBeUndefined()
    expect(saved.map((s) => s.name)).toEqual(['巡检报告-WO-1.xlsx'])
    expect(saved[0].blob.size).toBeGreaterThan(0)
  })
})
