import { describe, expect, it } from 'vitest'
import { wrapFocus } from './dialogFocus'

function tab(root: HTMLElement, shiftKey = false): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, cancelable: true })
  wrapFocus(root, event)
  return event
}

describe('dialog focus', () => {
  it('wraps Tab from the last element to the first and Shift+Tab back', () => {
    document.body.innerHTML = '<div id="d" tabindex="-1"><button id="a">a</button><button disabled>x</button><input id="b"></div><button id="out">o</button>'
    const root = document.getElementById('d')!
    document.getElementById('b')!.focus()
    expect(tab(root).defaultPrevented).toBe(true)
    expect(document.activeElement?.id).toBe('a')
    expect(tab(root, true).defaultPrevented).toBe(true)
    expect(document.activeElement?.id).toBe('b')
    // In the middle the browser moves focus itself.
    document.getElementById('a')!.focus()
    expect(tab(root).defaultPrevented).toBe(false)
    // Focus that escaped is brought back inside.
    document.getElementById('out')!.focus()
    tab(root)
    expect(document.activeElement?.id).toBe('a')
  })
})
