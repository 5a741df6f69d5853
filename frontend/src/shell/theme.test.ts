import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { beforeEach, describe, expect, it } from 'vitest'
import { mixColor, primaryLightVariables, resolveTheme } from './theme'

describe('theme', () => {
  beforeEach(() => {
    localStorage.clear()
    document.documentElement.className = ''
  })

  it('paints dark on first load only from the business key', () => {
    const html = readFileSync(resolve(__dirname, '../../index.html'), 'utf8')
    const script = /<script>([\s\S]*?)<\/script>/.exec(html)![1]
    localStorage.setItem('corvane.BUSINESS:sys-theme', 'dark')
    localStorage.setItem('corvane.ADMIN:sys-theme', 'light')
    new Function(script)()
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    document.documentElement.className = ''
    localStorage.setItem('corvane.BUSINESS:sys-theme', 'light')
    localStorage.setItem('corvane.ADMIN:sys-theme', 'dark')
    new Function(script)()
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  it('mixes the primary colour towards white or black', () => {
    expect(mixColor('#409EFF', 'white', 0.5)).toBe('#a0cfff')
    expect(mixColor('#409EFF', 'black', 0.5)).toBe('#204f80')
    const light = primaryLightVariables('#409EFF', 'light')
    expect(Object.keys(light)).toHaveLength(10)
    expect(light['--el-color-primary-light-9']).toBe('#ecf5ff')
  })

  it('resolves auto from the system preference', () => {
    expect(resolveTheme('auto', true)).toBe('dark')
    expect(resolveTheme('auto', false)).toBe('light')
    expect(resolveTheme('dark', false)).toBe('dark')
  })
})
