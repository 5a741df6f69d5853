import { describe, expect, it } from 'vitest'
import { helpLinks, publicConsoleAddress } from './publicLinks'

describe('help links', () => {
  it('default to pages under the public console address', () => {
    expect(helpLinks({})).toEqual([
      { name: '官方文档', url: 'https://ops.corvane.example/help/docs/' },
      { name: '技术支持', url: 'https://ops.corvane.example/help/support/' },
      { name: '哔哩哔哩', url: 'https://ops.corvane.example/help/videos/' },
    ])
    const moved = helpLinks({ VITE_PUBLIC_CONSOLE_URL: 'https://ops.example.cn/console' })
    expect(moved.every((l) => l.url.startsWith('https://ops.example.cn/console/help/'))).toBe(true)
  })

  it('take each build setting when given', () => {
    const env = {
      VITE_HELP_DOCS_URL: 'https://docs.example.cn/',
      VITE_HELP_SUPPORT_URL: ' https://support.example.cn/ ',
      VITE_HELP_VIDEO_URL: 'https://space.bilibili.com/1',
    }
    expect(helpLinks(env).map((l) => l.url)).toEqual(['https://docs.example.cn/', 'https://support.example.cn/', 'https://space.bilibili.com/1'])
    expect(publicConsoleAddress({ VITE_PUBLIC_CONSOLE_URL: '' })).toBe('https://ops.corvane.example/')
  })
})
