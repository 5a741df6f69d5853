// The batch label: a QR code of the batch number printed in a separate print window.

/** The QR code of a text as a PNG data address; the encoder is loaded only when a label is printed. */
export async function qrDataUrl(text: string, moduleSize = 8): Promise<string> {
  const { encode } = await import('uqr')
  const { data } = encode(text, { ecc: 'M', border: 4 })
  const n = data.length
  const canvas = document.createElement('canvas')
  canvas.width = canvas.height = n * moduleSize
  const ctx = canvas.getContext('2d')
  if (!ctx) throw new Error('无法生成二维码')
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, canvas.width, canvas.height)
  ctx.fillStyle = '#000'
  for (let y = 0; y < n; y++) for (let x = 0; x < n; x++) if (data[y][x]) ctx.fillRect(x * moduleSize, y * moduleSize, moduleSize, moduleSize)
  return canvas.toDataURL('image/png')
}

const escape = (s: string) => s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!)

export interface LabelFields {
  preparationNumber: string
  name: string
  concentration: string
  preparedOn: string
  expiry: string
  preparer: string
}

/** Opens the print window with the label; false when no window could be opened. */
export async function printBatchLabel(f: LabelFields, open: () => Window | null = () => window.open('', '_blank')): Promise<boolean> {
  const image = await qrDataUrl(f.preparationNumber)
  const w = open()
  if (!w) return false
  const row = (k: string, v: string) => `<tr><th>${k}</th><td>${escape(v || '-')}</td></tr>`
  w.document.write(`<html><head><title>批次标签</title><style>
    body { font-family: sans-serif; } .label { display: flex; gap: 12px; align-items: center; border: 1px solid #333; padding: 8px; width: 420px; }
    th { text-align: left; padding-right: 8px; font-weight: normal; color: #555; } img { width: 140px; height: 140px; image-rendering: pixelated; }
  </style></head><body><div class="label"><img alt="批次二维码" src="${image}"><table>
    ${row('批次号', f.preparationNumber)}${row('名称', f.name)}${row('浓度', f.concentration)}${row('配制日期', f.preparedOn)}${row('有效期至', f.expiry)}${row('配制人', f.preparer)}
  </table></div></body></html>`)
  w.document.close()
  w.print()
  return true
}
