// Reports what the login page transfers on first load (JS + CSS, gzip), from a build manifest.
// Usage: node build-tools/firstLoad.mjs <outDir built with --manifest>
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { gzipSync } from 'node:zlib'

const outDir = process.argv[2]
const manifest = JSON.parse(readFileSync(join(outDir, '.vite/manifest.json'), 'utf8'))
const files = new Set()
const visit = (key) => {
  const chunk = manifest[key]
  if (!chunk || files.has(chunk.file)) return
  files.add(chunk.file)
  for (const css of chunk.css ?? []) files.add(css)
  for (const dep of chunk.imports ?? []) visit(dep)
}
visit('index.html')
visit('src/auth/pages/Login.vue')
let js = 0
let css = 0
for (const file of [...files].sort()) {
  const size = gzipSync(readFileSync(join(outDir, file))).length
  if (file.endsWith('.css')) css += size
  else js += size
  console.log(String(size).padStart(8), file)
}
const html = gzipSync(readFileSync(join(outDir, 'index.html'))).length
console.log(`login first load: JS ${(js / 1024).toFixed(1)} KB + CSS ${(css / 1024).toFixed(1)} KB = ${((js + css) / 1024).toFixed(1)} KB gzip (index.html ${html} B)`)
