import { describe, expect, it } from 'vitest'
import { attachmentsBlockSave, batchForSave, fileProblem, UPLOADING_BLOCKS_SAVE, type PendingFile, type UploadState } from './attachments'

const files = (...states: UploadState[]): PendingFile[] => states.map((state, uid) => ({ uid, name: `f${uid}.jpg`, state, url: state === 'done' ? `/u/${uid}` : null, error: '' }))

describe('the attachment batch of a form', () => {
  it.each([
    ['no file', files(), undefined, ''],
    ['one file up', files('done'), 'batch-1', ''],
    ['one still going up', files('done', 'uploading'), 'batch-1', UPLOADING_BLOCKS_SAVE],
    ['only failed files', files('failed'), undefined, ''],
  ])('%s', (_, list, key, block) => {
    expect(batchForSave('batch-1', list)).toBe(key)
    expect(attachmentsBlockSave(list)).toBe(block)
  })

  it.each([
    ['现场.JPG', 1000, ''],
    ['记录.pdf', 1000, ''],
    ['脚本.exe', 1000, '请选择 JPG、JPEG、PNG 或 PDF 文件'],
    ['空.png', 0, '文件不能为空，且须小于 10MB'],
    ['大.png', 10 * 1024 * 1024, '文件不能为空，且须小于 10MB'],
  ])('%s of %i bytes', (name, size, problem) => {
    expect(fileProblem({ name, size })).toBe(problem)
  })
})
