import { describe, expect, it } from 'vitest'
import { reprintText, shareLink } from './sharing'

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
