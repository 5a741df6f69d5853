import { afterEach, describe, expect, it } from 'vitest'
import { createOverlayManager } from './overlay'

afterEach(() => {
  document.body.innerHTML = ''
  document.head.innerHTML = ''
})

function key(k: string, shift = false) {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: k, shiftKey: shift, bubbles: true }))
}

describe('overlays', () => {
  it('stacks modally, closes on Escape and returns the focus', () => {
    document.body.innerHTML = '<div id="app"><button id="opener">open</button></div><aside id="side" inert></aside>'
    const opener = document.getElementById('opener') as HTMLButtonElement
    opener.focus()
    const manager = createOverlayManager(document)
    const first = manager.open('图片预览')
    expect(document.getElementById('corvane-desktop-preview-style')).not.toBeNull()
    expect(document.activeElement?.textContent).toBe('关闭')
    const second = manager.open('PDF预览')
    expect(first.layer.hasAttribute('inert')).toBe(true)
    const late = document.createElement('div')
    document.body.appendChild(late)
    return Promise.resolve().then(() => {
      expect(late.hasAttribute('inert')).toBe(true)
      key('Escape')
      expect(second.closed).toBe(true)
      expect(first.layer.hasAttribute('inert')).toBe(false)
      expect(manager.count).toBe(1)
      key('Escape')
      expect(manager.count).toBe(0)
      expect(document.getElementById('app')!.hasAttribute('inert')).toBe(false)
      expect(document.getElementById('side')!.hasAttribute('inert')).toBe(true)
      expect(late.hasAttribute('inert')).toBe(false)
      expect(document.activeElement).toBe(opener)
      first.close()
      expect(manager.count).toBe(0)
    })
  })

  it('cycles Tab through focusable elements, inside shadow roots too', () => {
    const manager = createOverlayManager(document)
    const overlay = manager.open('打印预览')
    const save = overlay.addButton('保存文件', () => {})
    const host = document.createElement('div')
    overlay.content.appendChild(host)
    const shadow = host.attachShadow({ mode: 'open' })
    shadow.innerHTML = '<a href="#x">链接</a>'
    const inner = shadow.querySelector('a') as HTMLAnchorElement
    const close = overlay.toolbar.querySelector('button') as HTMLButtonElement
    expect(document.activeElement).toBe(close)
    key('Tab')
    expect(document.activeElement).toBe(save)
    key('Tab')
    expect(shadow.activeElement).toBe(inner)
    key('Tab')
    expect(document.activeElement).toBe(close)
    key('Tab', true)
    expect(shadow.activeElement).toBe(inner)
    manager.closeAll()
  })

  it('runs clean-up callbacks once, also when registered after closing', () => {
    const manager = createOverlayManager(document)
    const overlay = manager.open('x')
    let runs = 0
    overlay.onClose(() => runs++)
    overlay.close()
    overlay.close()
    overlay.onClose(() => runs++)
    expect(runs).toBe(2)
  })
})
