// Window-level events shared by the header, the overlays and pages.

export type LayoutEvent = 'openSetting' | 'openSearchDialog' | 'openLockScreen' | 'triggerFireworks'

export const ONBOARDING_EVENT = 'corvane:open-onboarding'

export function emitLayoutEvent(name: LayoutEvent | typeof ONBOARDING_EVENT): void {
  window.dispatchEvent(new CustomEvent(name))
}

/** Listens until the returned function is called. */
export function onLayoutEvent(name: LayoutEvent, handler: () => void): () => void {
  window.addEventListener(name, handler)
  return () => window.removeEventListener(name, handler)
}
