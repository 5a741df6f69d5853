import { OVERLAY_CSS, OVERLAY_STYLE_ID } from './overlayStyles'

export interface Overlay {
  readonly layer: HTMLElement
  readonly toolbar: HTMLElement
  readonly content: HTMLElement
  readonly closed: boolean
  addButton(label: string, onClick: () => void): HTMLButtonElement
  onClose(callback: () => void): void
  close(): void
}

export interface OverlayManager {
  open(title: string): Overlay
  closeAll(): void
  readonly count: number
}

const FOCUSABLE =
  'a[href],area[href],button:not([disabled]),input:not([disabled]),select:not([disabled]),textarea:not([disabled]),iframe,[tabindex]:not([tabindex="-1"]),[contenteditable="true"]'

/** Focusable elements in tree order, looking inside open shadow roots too. */
export function focusableWithin(root: Element | ShadowRoot): HTMLElement[] {
  const found: HTMLElement[] = []
  const visit = (node: Element | ShadowRoot) => {
    for (const child of Array.from(node.children)) {
      if (child.matches(FOCUSABLE) && !(child as HTMLElement).hidden) found.push(child as HTMLElement)
      if (child.shadowRoot) visit(child.shadowRoot)
      visit(child)
    }
  }
  visit(root)
  return found
}

/** The element that really has the focus, following shadow roots down. */
export function deepActiveElement(doc: Document): Element | null {
  let active: Element | null = doc.activeElement
  while (active && active.shadowRoot && active.shadowRoot.activeElement) active = active.shadowRoot.activeElement
  return active
}

function composedContains(container: Element, node: Node | null): boolean {
  let current: Node | null = node
  while (current) {
    if (current === container) return true
    const parent: Node | null = current.parentNode
    current = parent instanceof ShadowRootLike ? (parent as ShadowRoot).host : parent
  }
  return false
}

// ShadowRoot may be missing in unusual environments; compare by shape instead.
const ShadowRootLike = class {
  static [Symbol.hasInstance](value: unknown): boolean {
    return typeof value === 'object' && value !== null && 'host' in value && (value as { nodeType?: number }).nodeType === 11
  }
}

interface Entry {
  overlay: Overlay
  layer: HTMLElement
  previousFocus: Element | null
  cleanups: Array<() => void>
  closed: boolean
}

/** Modal overlays: a stack, the rest of the page inert, focus kept inside the top one. */
export function createOverlayManager(doc: Document): OverlayManager {
  const stack: Entry[] = []
  const savedInert = new Map<Element, boolean>()
  let savedOverflow = ''
  let observer: MutationObserver | null = null

  const top = () => stack[stack.length - 1]
  const isLayer = (el: Element) => stack.some((e) => e.layer === el)

  function ensureStyles(): void {
    if (doc.getElementById(OVERLAY_STYLE_ID)) return
    const style = doc.createElement('style')
    style.id = OVERLAY_STYLE_ID
    style.textContent = OVERLAY_CSS
    doc.head.appendChild(style)
  }

  function makeInert(el: Element): void {
    if (!savedInert.has(el) && !isLayer(el)) savedInert.set(el, el.hasAttribute('inert'))
    el.setAttribute('inert', '')
  }

  function applyModality(): void {
    const current = top()
    for (const child of Array.from(doc.body.children)) {
      if (child === current.layer) child.removeAttribute('inert')
      else if (child.tagName !== 'SCRIPT' && child.tagName !== 'STYLE') makeInert(child)
    }
  }

  function focusInto(entry: Entry): void {
    const first = focusableWithin(entry.layer)[0]
    ;(first ?? entry.layer).focus()
  }

  function onKeydown(event: KeyboardEvent): void {
    const current = top()
    if (!current) return
    if (event.key === 'Escape') {
      event.preventDefault()
      event.stopPropagation()
      current.overlay.close()
      return
    }
    if (event.key !== 'Tab') return
    const items = focusableWithin(current.layer)
    event.preventDefault()
    if (items.length === 0) {
      current.layer.focus()
      return
    }
    const index = items.indexOf(deepActiveElement(doc) as HTMLElement)
    const next = event.shiftKey
      ? index <= 0
        ? items[items.length - 1]
        : items[index - 1]
      : index < 0 || index === items.length - 1
        ? items[0]
        : items[index + 1]
    next.focus()
  }

  function onFocusIn(event: FocusEvent): void {
    const current = top()
    if (!current) return
    const target = (event.composedPath?.()[0] as Node | undefined) ?? (event.target as Node | null)
    if (target && composedContains(current.layer, target)) return
    focusInto(current)
  }

  function activate(): void {
    savedOverflow = doc.body.style.overflow
    doc.body.style.overflow = 'hidden'
    doc.addEventListener('keydown', onKeydown, true)
    doc.addEventListener('focusin', onFocusIn, true)
    const MO = doc.defaultView?.MutationObserver
    if (MO) {
      observer = new MO((records) => {
        if (!stack.length) return
        for (const record of records) {
          for (const node of Array.from(record.addedNodes)) {
            if (node.nodeType === 1 && !isLayer(node as Element)) makeInert(node as Element)
          }
        }
      })
      observer.observe(doc.body, { childList: true })
    }
  }

  function restore(): void {
    observer?.disconnect()
    observer = null
    doc.removeEventListener('keydown', onKeydown, true)
    doc.removeEventListener('focusin', onFocusIn, true)
    for (const [el, wasInert] of savedInert) {
      if (wasInert) el.setAttribute('inert', '')
      else el.removeAttribute('inert')
    }
    savedInert.clear()
    doc.body.style.overflow = savedOverflow
  }

  function open(title: string): Overlay {
    ensureStyles()
    const previousFocus = deepActiveElement(doc)
    const layer = doc.createElement('div')
    layer.className = 'corvane-desktop-preview'
    layer.setAttribute('role', 'dialog')
    layer.setAttribute('aria-modal', 'true')
    layer.setAttribute('aria-label', title)
    layer.tabIndex = -1
    const panel = doc.createElement('div')
    panel.className = 'corvane-desktop-preview-panel'
    const toolbar = doc.createElement('div')
    toolbar.className = 'corvane-desktop-toolbar'
    const heading = doc.createElement('strong')
    heading.textContent = title
    toolbar.appendChild(heading)
    const content = doc.createElement('div')
    content.className = 'corvane-desktop-preview-content'
    panel.append(toolbar, content)
    layer.appendChild(panel)

    const entry: Entry = { overlay: undefined as unknown as Overlay, layer, previousFocus, cleanups: [], closed: false }
    const addButton = (label: string, onClick: () => void) => {
      const button = doc.createElement('button')
      button.type = 'button'
      button.textContent = label
      button.addEventListener('click', (event) => {
        event.preventDefault()
        onClick()
      })
      toolbar.appendChild(button)
      return button
    }
    const close = () => {
      if (entry.closed) return
      entry.closed = true
      const index = stack.indexOf(entry)
      if (index >= 0) stack.splice(index, 1)
      layer.remove()
      if (stack.length === 0) restore()
      else applyModality()
      const back = entry.previousFocus as HTMLElement | null
      if (back && back.isConnected && !back.closest('[inert]') && typeof back.focus === 'function') back.focus()
      else if (stack.length) focusInto(top())
      for (const cleanup of entry.cleanups.splice(0)) {
        try {
          cleanup()
        } catch (error) {
          console.warn('[Desktop] overlay clean-up failed:', error)
        }
      }
    }
    entry.overlay = {
      layer,
      toolbar,
      content,
      get closed() {
        return entry.closed
      },
      addButton,
      onClose: (callback) => {
        if (entry.closed) callback()
        else entry.cleanups.push(callback)
      },
      close,
    }
    addButton('关闭', close)

    const first = stack.length === 0
    stack.push(entry)
    doc.body.appendChild(layer)
    if (first) activate()
    applyModality()
    focusInto(entry)
    return entry.overlay
  }

  return {
    open,
    closeAll() {
      while (stack.length) top().overlay.close()
    },
    get count() {
      return stack.length
    },
  }
}
