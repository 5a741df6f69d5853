import { describe, expect, it } from 'vitest'
import {
  checkedList,
  createStaleness,
  emptyResourceForm,
  formatBytes,
  needsReview,
  operationsSummary,
  processingText,
  readAllPages,
  reportReasonValid,
  resolutionNoteValid,
  repostProblem,
  reprintText,
  shareLink,
  splitTags,
  statusForSave,
} from './rules'

const pdf = { mime: 'application/pdf', name: 'a.pdf' }
const video = { mime: 'video/mp4', name: 'b.mp4' }

describe('review-needed rule', () => {
  const base = emptyResourceForm()
  it.each([
    ['plain manual by an administrator', {}, { ownSubmission: false, attachments: [pdf] }, false],
    ['server says so', {}, { serverRequired: true, ownSubmission: false, attachments: [] }, true],
    ["a user's own submission", {}, { ownSubmission: true, attachments: [] }, true],
    ['repair video kind', { kind: 'repair_video' }, { ownSubmission: false, attachments: [] }, true],
    ['external address', { externalUrl: 'https://v.example/1' }, { ownSubmission: false, attachments: [] }, true],
    ['source address', { sourceUrl: 'https://src.example' }, { ownSubmission: false, attachments: [] }, true],
    ['repost', { originType: 'repost' }, { ownSubmission: false, attachments: [] }, true],
    ['one video attachment', {}, { ownSubmission: false, attachments: [pdf, video] }, true],
    ['video recognised by name', {}, { ownSubmission: false, attachments: [{ mime: '', name: 'x.WEBM' }] }, true],
  ])('%s', (_l, form, ctx, expected) => {
    expect(needsReview({ ...base, ...form }, ctx)).toBe(expected)
  })

  it('a resource that needs review is never saved as published', () => {
    const needed = needsReview(base, { ownSubmission: false, attachments: [video] })
    expect(statusForSave('published', 'draft', needed)).toBe('draft')
    expect(statusForSave('published', 'hidden', needed)).toBe('hidden')
    expect(statusForSave('published', 'draft', false)).toBe('published')
    expect(statusForSave('hidden', 'published', true)).toBe('hidden')
  })

  it('a repost needs author, http(s) source and confirmation', () => {
    const repost = { ...base, originType: 'repost', sourceAuthor: '王工', sourceUrl: 'https://src.example/a', sourceConfirmed: true }
    expect(repostProblem(repost)).toBeNull()
    expect(repostProblem({ ...repost, sourceAuthor: ' ' })).toMatch(/^转载资料须填写原作者/)
    expect(repostProblem({ ...repost, sourceUrl: 'ftp://src.example/a' })).not.toBeNull()
    expect(repostProblem({ ...repost, sourceConfirmed: false })).not.toBeNull()
    expect(repostProblem({ ...base, originType: 'original' })).toBeNull()
  })
})

describe('sharing and reprint text', () => {
  const link = shareLink('https://ops.example/', 12)
  it('builds the share link from the console address', () => {
    expect(link).toBe('https://ops.example/#/knowledge?resource=12')
  })
  it('writes one line per item for the attribution policy', () => {
    const r = reprintText({ title: '清洗经验', sourceAuthor: '李工', sourceUrl: 'https://src.example/v', reprintPolicy: 'attribution' }, link)
    expect(r).toEqual({
      ok: true,
      text: ['清洗经验', '原作者 / 权利人：李工', '原始来源：https://src.example/v', '资料页面：' + link, '允许署名转载，请保留原作者、来源链接及视频水印。'].join('\n'),
    })
  })
  it('says when the author is not declared', () => {
    const r = reprintText({ title: 'T', reprintPolicy: 'attribution' }, link)
    expect(r.ok && r.text.split('\n')).toEqual(['T', '原作者：未声明', '资料页面：' + link, '允许署名转载，请保留原作者、来源链接及视频水印。'])
  })
  it.each(['prohibited', 'permission_required', undefined, 'other'])('refuses reprint text for policy %s', (policy) => {
    expect(reprintText({ title: 'T', reprintPolicy: policy }, link)).toEqual({ ok: false, message: '该资料当前未允许署名转载，请刷新后查看转载规则' })
  })
})

describe('lists and figures', () => {
  it('checks list answers', () => {
    expect(checkedList({ content: [], totalElements: 0 }).content).toEqual([])
    for (const bad of [null, {}, { content: [] }, { content: {}, totalElements: 1 }, { content: [], totalElements: -1 }]) {
      expect(() => checkedList(bad)).toThrow('列表数据不完整，请重试')
    }
  })

  it('reads manufacturers page by page until totalPages', async () => {
    const pages: number[] = []
    const all = await readAllPages<number>(async (page, size) => {
      pages.push(page)
      expect(size).toBe(100)
      return { content: [page * 10], totalElements: 3, totalPages: 3 }
    })
    expect(pages).toEqual([0, 1, 2])
    expect(all).toEqual([0, 10, 20])
    await expect(readAllPages(async () => ({ content: [], totalElements: 0 }))).rejects.toThrow('厂商分页数据不完整，请重试')
  })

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

  it('takes at most four tags, full-width commas accepted', () => {
    expect(splitTags('COD，氨氮, 维护,,巡检,清洗')).toEqual(['COD', '氨氮', '维护', '巡检'])
  })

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

describe('staleness', () => {
  it('drops answers once the login scope changed', () => {
    let scope = 'user 1'
    const s = createStaleness(() => scope)
    const token = s.capture()
    expect(s.isCurrent(token)).toBe(true)
    scope = 'user 2'
    expect(() => s.assert(token)).toThrow('请求所属页面或账号已变化')
  })

  it('a newer load of the same family supersedes an older one', () => {
    const s = createStaleness(() => 'scope')
    const list1 = s.capture('list')
    const detail = s.capture('detail')
    const list2 = s.capture('list')
    expect([s.isCurrent(list1), s.isCurrent(detail), s.isCurrent(list2)]).toEqual([false, true, true])
  })
})
