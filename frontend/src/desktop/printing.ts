// Native printing: the page's print() asks the host, which calls back into the page
// (window.__corvaneNativePrint) when the print may run; window.open() with no address is
// the print preview.
import { MESSAGES } from './constants'
import { createPrintDispatcher, type PrintOwner } from './printDispatcher'
import { openPrintWindow, type PrintWindow } from './printWindow'
import { desktopCall, pausedError, toastError, type RuntimeState } from './runtimeState'

export function requestPrint(s: RuntimeState, owner?: PrintOwner): Promise<void> {
  if (!s.runtimeReady || !s.dispatcher) return Promise.reject(new Error(MESSAGES.printNotReady))
  if (s.paused) return Promise.reject(pausedError())
  return s.dispatcher.request(owner)
}

export function openPrintPreview(s: RuntimeState): PrintWindow {
  return openPrintWindow({
    doc: s.doc,
    overlays: s.overlays,
    requestPrint: (owner) => requestPrint(s, owner),
    cancelPrint: (owner) => s.dispatcher?.cancel(owner),
    toastError: (error) => toastError(s, error),
  })
}

export function installPrinting(s: RuntimeState): void {
  const win = s.win
  const pagePrint = win.print.bind(win)
  const dispatcher = createPrintDispatcher(
    (requestId) =>
      desktopCall(s, '/desktop/print', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ requestId }),
      }),
    pagePrint,
  )
  s.dispatcher = dispatcher
  try {
    Object.defineProperty(win, '__corvaneNativePrint', {
      value: (id: unknown) => dispatcher.dispatch(id),
      writable: false,
      configurable: false,
      enumerable: false,
    })
  } catch (error) {
    console.warn('[Desktop] print callback already defined:', error)
  }
  win.print = () => {
    requestPrint(s).catch((error) => toastError(s, error))
  }
}
