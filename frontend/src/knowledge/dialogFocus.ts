// Keyboard focus inside a dialog: Tab and Shift+Tab wrap around its focusable elements.

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), video[controls], [tabindex]:not([tabindex="-1"])'

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.hasAttribute('inert') && el.getAttribute('aria-hidden') !== 'true')
}

export function wrapFocus(root: HTMLElement, event: KeyboardEvent): void {
  const items = focusableIn(root)
  if (items.length === 0) {
    event.preventDefault()
    root.focus()
    return
  }
  const first = items[0]
  const last = items[items.length - 1]
  const active = root.ownerDocument.activeElement
  const inside = active instanceof HTMLElement && root.contains(active)
  if (event.shiftKey && (active === first || !inside || active === root)) {
    event.preventDefault()
    last.focus()
  } else if (!event.shiftKey && (active === last || !inside)) {
    event.preventDefault()
    first.focus()
  }
}

/** The hub's open dialogs, the topmost last: only it answers keys. */
export const openDialogs: object[] = []
