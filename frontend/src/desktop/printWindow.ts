import { MESSAGES } from './constants'
import type { OverlayManager } from './overlay'
import type { PrintOwner } from './printDispatcher'
import { rewritePrintSelectors, sanitizePrintHtml } from './sanitize'

export interface PrintWindowDeps {
  doc: Document
  overlays: OverlayManager
  requestPrint(owner: PrintOwner): Promise<void>
  cancelPrint(owner: PrintOwner): void
  toastError(error: unknown): void
}

export interface PrintWindow {
  document: {
    write(...parts: unknown[]): void
    writeln(...parts: unknown[]): void
    open(): void
    close(): void
  }
  print(): void
  close(): void
  focus(): void
  readonly closed: boolean
}

const PAPER_BASE_CSS = ':host{display:block}.desktop-print-body{margin:0}img{max-width:100%}'

/** What `window.open()` returns in the desktop build: an in-page print preview. */
export function openPrintWindow(deps: PrintWindowDeps): PrintWindow {
  const { doc } = deps
  const overlay = deps.overlays.open('打印预览')
  const paper = doc.createElement('div')
  paper.className = 'corvane-desktop-print-paper'
  overlay.content.appendChild(paper)
  const shadow = paper.attachShadow({ mode: 'open' })

  let text = ''
  let version = 0
  let rendered = false
  let starting = false
  let remembered = -1

  const owner: PrintOwner = {
    isAlive: () => !overlay.closed && version === remembered,
    async prepare() {
      if (!rendered) render()
      const images = Array.from(shadow.querySelectorAll('img'))
      try {
        await Promise.all(images.map((img) => (typeof img.decode === 'function' ? img.decode() : undefined)))
      } catch {
        throw new Error(MESSAGES.printImages)
      }
    },
    activate: () => overlay.layer.classList.add('corvane-desktop-print-active'),
    deactivate: () => overlay.layer.classList.remove('corvane-desktop-print-active'),
  }

  function changed(): void {
    version += 1
    rendered = false
    deps.cancelPrint(owner)
  }

  function render(): void {
    if (overlay.closed) return
    const parsed = sanitizePrintHtml(text, new (doc.defaultView?.DOMParser ?? DOMParser)())
    shadow.replaceChildren()
    const base = doc.createElement('style')
    base.textContent = PAPER_BASE_CSS
    shadow.appendChild(base)
    for (const style of Array.from(parsed.head.querySelectorAll('style'))) {
      const copy = doc.createElement('style')
      copy.textContent = rewritePrintSelectors(style.textContent ?? '')
      shadow.appendChild(copy)
    }
    const container = doc.createElement('div')
    container.className = 'desktop-print-body'
    for (const node of Array.from(parsed.body.childNodes)) container.appendChild(doc.importNode(node, true))
    shadow.appendChild(container)
    rendered = true
  }

  const printButton = overlay.addButton('打印', () => startPrint())

  function startPrint(): void {
    if (starting || overlay.closed) return
    starting = true
    printButton.disabled = true
    printButton.textContent = '准备打印…'
    remembered = version
    deps
      .requestPrint(owner)
      .catch((error) => {
        if (!overlay.closed) deps.toastError(error)
      })
      .finally(() => {
        starting = false
        printButton.textContent = '打印'
        printButton.disabled = false
      })
  }

  overlay.onClose(() => deps.cancelPrint(owner))

  return {
    document: {
      write(...parts) {
        if (overlay.closed) return
        text += parts.map(String).join('')
        changed()
      },
      writeln(...parts) {
        if (overlay.closed) return
        text += parts.map(String).join('') + '\n'
        changed()
      },
      open() {
        if (overlay.closed) return
        text = ''
        changed()
      },
      close() {
        if (overlay.closed) return
        render()
      },
    },
    print: () => startPrint(),
    close: () => overlay.close(),
    focus: () => {
      if (!overlay.closed) overlay.layer.focus()
    },
    get closed() {
      return overlay.closed
    },
  }
}
