import { describe, expect, it } from 'vitest'
import { formatBytes, processingText } from './attachments'

describe('attachments', () => {
  it('shows sizes in GB from 1073741824 bytes up, else MB', () => {
    expect(formatBytes(1073741824)).toBe('1.00 GB')
    expect(formatBytes(1073741823)).toBe('1024.0 MB')
    expect(formatBytes(5 * 1048576 + 100)).toBe('5.0 MB')
    expect(formatBytes(undefined)).toBe('0.0 MB')
  })

  it('describes processing and index states', () => {
    expect(processingText({ id: '1', name: 'a', mime: '', processingState: 'failed', processingError: null })).toBe('处理失败：可重试')
    expect(processingText({ id: '1', name: 'a', mime: '', processingState: 'ready', indexState: 'ocr_first_10_pages' })).toBe('已就绪 · 已识别前 10 页扫描文本')
  })
})
