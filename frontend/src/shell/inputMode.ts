/** Keeps touch keyboards closed for selects that cannot be typed into. */
export function applySelectInputMode(root: ParentNode): void {
  for (const select of Array.from(root.querySelectorAll('.el-select'))) {
    if (select.classList.contains('is-filterable')) continue
    for (const input of Array.from(select.querySelectorAll('input'))) {
      if (input.readOnly || !input.closest('.is-filterable')) input.setAttribute('inputmode', 'none')
    }
  }
}

export function watchSelectInputMode(body: HTMLElement): () => void {
  applySelectInputMode(body)
  const observer = new MutationObserver(() => applySelectInputMode(body))
  observer.observe(body, { childList: true, subtree: true })
  return () => observer.disconnect()
}
