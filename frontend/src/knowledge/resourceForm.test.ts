import { describe, expect, it } from 'vitest'
import { emptyResourceForm, needsReview, repostProblem, splitTags, statusForSave } from './resourceForm'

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

  it('takes at most four tags, full-width commas accepted', () => {
    expect(splitTags('COD，氨氮, 维护,,巡检,清洗')).toEqual(['COD', '氨氮', '维护', '巡检'])
  })
})
