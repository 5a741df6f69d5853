export const OVERLAY_STYLE_ID = 'corvane-desktop-preview-style'

export const OVERLAY_CSS = `
.corvane-desktop-preview{position:fixed;inset:0;z-index:100000;background:rgba(0,0,0,.6);padding:3vh 3vw;box-sizing:border-box;display:flex;outline:none}
.corvane-desktop-preview-panel{flex:1;display:flex;flex-direction:column;min-width:0;min-height:0;background:var(--el-bg-color,#fff);color:var(--el-text-color-primary,#303133);border-radius:8px;box-shadow:0 12px 32px rgba(0,0,0,.3);overflow:hidden}
.corvane-desktop-toolbar{display:flex;flex-wrap:wrap;align-items:center;gap:12px;padding:12px 16px;border-bottom:1px solid var(--el-border-color-lighter,#ebeef5)}
.corvane-desktop-toolbar strong{margin-right:auto}
.corvane-desktop-toolbar button{padding:6px 14px;border:1px solid var(--el-border-color,#dcdfe6);border-radius:4px;background:var(--el-fill-color-blank,#fff);color:inherit;cursor:pointer;font:inherit}
.corvane-desktop-toolbar button:disabled{opacity:.6;cursor:not-allowed}
.corvane-desktop-preview-content{flex:1;overflow:auto;min-height:0;position:relative}
.corvane-desktop-preview-content img{display:block;margin:0 auto;max-width:100%}
.corvane-desktop-preview-content iframe{display:block;width:100%;height:100%;border:0}
.corvane-desktop-preview-status{padding:24px;text-align:center;color:var(--el-text-color-secondary,#909399)}
.corvane-desktop-preview-alert{margin:24px;padding:12px 16px;border-radius:4px;background:var(--el-color-danger-light-9,#fef0f0);color:var(--el-color-danger,#f56c6c)}
.corvane-desktop-print-paper{background:#fff;color:#111;padding:20px;color-scheme:light;min-height:100%;box-sizing:border-box}
@media (max-width:600px){
.corvane-desktop-preview{padding:12px}
.corvane-desktop-toolbar{padding:10px;gap:8px}
.corvane-desktop-print-paper{padding:12px}
}
@media print{
body:has(> .corvane-desktop-print-active) > :not(.corvane-desktop-print-active){display:none !important}
.corvane-desktop-print-active{position:static !important;display:block !important;padding:0 !important;background:#fff !important}
.corvane-desktop-print-active .corvane-desktop-preview-panel{box-shadow:none !important;border-radius:0 !important}
.corvane-desktop-print-active .corvane-desktop-toolbar{display:none !important}
.corvane-desktop-print-active .corvane-desktop-print-paper{padding:0 !important}
}
`
