import { realmLocalStorage } from './realmStorage'
import type { Theme, ThemeMode } from '@/stores/setting'

export function resolveTheme(mode: ThemeMode, prefersDark: boolean): Theme {
  if (mode === 'auto') return prefersDark ? 'dark' : 'light'
  return mode
}

function parseHex(color: string): [number, number, number] | null {
  const m = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(color.trim())
  if (!m) return null
  let hex = m[1]
  if (hex.length === 3) hex = hex.split('').map((c) => c + c).join('')
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number]
}

/** Mixes a colour towards white (light) or black (dark) by weight 0..1. */
export function mixColor(color: string, towards: 'white' | 'black', weight: number): string {
  const rgb = parseHex(color)
  if (!rgb) return color
  const target = towards === 'white' ? 255 : 0
  const mixed = rgb.map((c) => Math.round(c + (target - c) * weight))
  return '#' + mixed.map((c) => c.toString(16).padStart(2, '0')).join('')
}

export function primaryLightVariables(primary: string, theme: Theme): Record<string, string> {
  const vars: Record<string, string> = { '--el-color-primary': primary }
  for (let i = 1; i <= 9; i++) {
    vars['--el-color-primary-light-' + i] = mixColor(primary, theme === 'dark' ? 'black' : 'white', i / 10)
  }
  return vars
}

function withoutTransitions(doc: Document, apply: () => void): void {
  const style = doc.createElement('style')
  style.id = 'disable-transitions'
  style.textContent = '*,*::before,*::after{transition:none !important}'
  doc.head.appendChild(style)
  apply()
  const raf = doc.defaultView?.requestAnimationFrame?.bind(doc.defaultView) ?? ((fn: FrameRequestCallback) => setTimeout(() => fn(0), 16))
  raf(() => raf(() => style.remove()))
}

/** Applies the theme in force: stored choice, root class and primary colour variables. */
export function applyTheme(theme: Theme, primary: string, doc: Document = document): void {
  withoutTransitions(doc, () => {
    try {
      realmLocalStorage.setItem('sys-theme', theme)
    } catch {
      /* storage unavailable */
    }
    const root = doc.documentElement
    root.className = theme === 'dark' ? 'dark' : ''
    for (const [name, value] of Object.entries(primaryLightVariables(primary, theme))) root.style.setProperty(name, value)
  })
}

/** Animates the switch as a circle from the click point where view transitions exist. */
export function switchThemeAnimated(apply: () => void, event?: { clientX: number; clientY: number }, doc: Document = document): void {
  const start = (doc as Document & { startViewTransition?: (cb: () => void) => unknown }).startViewTransition
  if (!start || !event) {
    apply()
    return
  }
  const x = event.clientX
  const y = event.clientY
  const w = doc.defaultView?.innerWidth ?? 0
  const h = doc.defaultView?.innerHeight ?? 0
  const r = Math.hypot(Math.max(x, w - x), Math.max(y, h - y))
  const root = doc.documentElement
  root.style.setProperty('--x', x + 'px')
  root.style.setProperty('--y', y + 'px')
  root.style.setProperty('--r', r + 'px')
  start.call(doc, apply)
}
