// A plain full-screen mask: the route registration shows it before any layout code is loaded.

const MASK_ID = 'route-loading-mask'

export function showLoadingMask(text = '加载中...'): void {
  if (typeof document === 'undefined' || document.getElementById(MASK_ID)) return
  const mask = document.createElement('div')
  mask.id = MASK_ID
  mask.setAttribute('role', 'status')
  mask.style.cssText =
    'position:fixed;inset:0;z-index:4000;display:flex;align-items:center;justify-content:center;' +
    'background:rgba(255,255,255,0.6);color:var(--el-color-primary,#5D87FF);font-size:14px'
  mask.textContent = text
  document.body.appendChild(mask)
}

export function hideLoadingMask(): void {
  document.getElementById(MASK_ID)?.remove()
}

export function isLoadingMaskShown(): boolean {
  return typeof document !== 'undefined' && document.getElementById(MASK_ID) !== null
}
