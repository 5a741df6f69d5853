import type { Directive } from 'vue'

interface RippleOptions {
  color?: string
}

function rippleColor(el: HTMLElement, value: RippleOptions | string | undefined): string {
  if (typeof value === 'string' && value) return value
  if (value && typeof value === 'object' && value.color) return value.color
  const coloured = /el-button--(primary|success|warning|danger|info)/.test(el.className) && !/is-plain|is-link|is-text/.test(el.className)
  return coloured ? 'rgba(255, 255, 255, 0.35)' : 'var(--el-color-primary-light-7)'
}

/** Mouse-down ripple: a circle from the pointer growing to twice the larger side. */
export const ripple: Directive<HTMLElement, RippleOptions | string | undefined> = {
  mounted(el, binding) {
    const onDown = (event: MouseEvent) => {
      const rect = el.getBoundingClientRect()
      const side = Math.max(rect.width, rect.height)
      const size = side * 2
      const duration = 600 + side / 2
      const circle = document.createElement('span')
      const style = circle.style
      style.position = 'absolute'
      style.pointerEvents = 'none'
      style.borderRadius = '50%'
      style.width = style.height = size + 'px'
      style.left = event.clientX - rect.left - size / 2 + 'px'
      style.top = event.clientY - rect.top - size / 2 + 'px'
      style.background = rippleColor(el, (el as HTMLElement & { _rippleValue?: RippleOptions | string })._rippleValue)
      style.transform = 'scale(0)'
      style.opacity = '1'
      style.transition = `transform ${duration}ms ease-out, opacity ${duration}ms ease-out`
      if (getComputedStyle(el).position === 'static') el.style.position = 'relative'
      el.style.overflow = 'hidden'
      el.appendChild(circle)
      requestAnimationFrame(() => {
        style.transform = 'scale(1)'
        style.opacity = '0'
      })
      setTimeout(() => circle.remove(), duration + 500)
    }
    ;(el as HTMLElement & { _rippleValue?: unknown; _rippleDown?: unknown })._rippleValue = binding.value
    ;(el as HTMLElement & { _rippleDown?: (e: MouseEvent) => void })._rippleDown = onDown
    el.addEventListener('mousedown', onDown)
  },
  updated(el, binding) {
    ;(el as HTMLElement & { _rippleValue?: unknown })._rippleValue = binding.value
  },
  unmounted(el) {
    const handler = (el as HTMLElement & { _rippleDown?: (e: MouseEvent) => void })._rippleDown
    if (handler) el.removeEventListener('mousedown', handler)
  },
}
