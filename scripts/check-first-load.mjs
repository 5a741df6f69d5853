#!/usr/bin/env node
// The console's first load for the login route, from the built files in web-dist/: the entry
// with its preloads and styles, plus the login page's chunk and the files it loads with it.
// Prints each file's gzip size and fails when the sum is above the budget.
// Usage: node scripts/check-first-load.mjs [web-dist] [--budget-kb 200]
import { readFileSync, existsSync } from 'node:fs'
import { join, resolve, dirname } from 'node:path'
import { gzipSync } from 'node:zlib'
import { fileURLToPath } from 'node:url'

const args = process.argv.slice(2)
const budgetAt = args.indexOf('--budget-kb')
const budgetKb = budgetAt >= 0 ? Number(args[budgetAt + 1]) : 200
const positional = args.filter((a, i) => !a.startsWith('--') && (budgetAt < 0 || i !== budgetAt + 1))
const dist = resolve(positional[0] ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'web-dist'))
const LOGIN_CHUNK = /^Login-[\w-]+\.js$/

const fail = (message) => {
  console.error(`check-first-load: ${message}`)
  process.exit(1)
}
if (!existsSync(join(dist, 'index.html'))) fail(`no index.html in ${dist} (build the console first)`)

const html = readFileSync(join(dist, 'index.html'), 'utf8')
const fromHtml = [...html.matchAll(/<(?:script|link)\b[^>]*?(?:src|href)="\/?(assets\/[^"]+)"[^>]*>/g)]
  .filter((m) => /type="module"|rel="(?:modulepreload|stylesheet)"/.test(m[0]))
  .map((m) => m[1])
const entry = fromHtml.find((f) => f.endsWith('.js'))
if (!entry) fail('index.html names no module script')

const files = new Set()
const read = (file) => readFileSync(join(dist, file), 'utf8')

// Static imports of a chunk ("./x.js" beside it), followed to the end.
function addWithImports(file) {
  if (files.has(file)) return
  if (!existsSync(join(dist, file))) fail(`${file} is named but missing`)
  files.add(file)
  if (!file.endsWith('.js')) return
  const text = read(file)
  for (const m of text.matchAll(/(?:\bfrom\s*|\bimport\s*)["'`]\.\/([\w.-]+\.js)["'`]/g)) addWithImports(`assets/${m[1]}`)
}
for (const f of fromHtml) addWithImports(f)

// The login page is loaded through the entry's preload list: its chunk and the files mapped to it.
const entryText = read(entry)
const depList = /m\.f\|\|\(m\.f=(\[[^\]]*\])\)/.exec(entryText)
const loginCall = new RegExp('import\\(\\s*[`"\']\\./(Login-[\\w-]+\\.js)[`"\']\\s*\\)[^]*?__vite__mapDeps\\(\\[([\\d,]*)\\]\\)').exec(entryText)
if (!loginCall || !LOGIN_CHUNK.test(loginCall[1])) fail('the login page chunk is not found in the entry')
addWithImports(`assets/${loginCall[1]}`)
if (depList) {
  const deps = JSON.parse(depList[1])
  for (const i of loginCall[2].split(',').filter(Boolean)) addWithImports(deps[Number(i)])
}

const rows = [...files].map((file) => {
  const bytes = readFileSync(join(dist, file))
  return { file, raw: bytes.length, gzip: gzipSync(bytes).length }
})
rows.sort((a, b) => b.gzip - a.gzip)
const kb = (n) => (n / 1024).toFixed(1)
for (const r of rows) console.log(`${kb(r.gzip).padStart(8)} KB gzip  ${kb(r.raw).padStart(8)} KB  ${r.file}`)
const total = rows.reduce((sum, r) => sum + r.gzip, 0)
const raw = rows.reduce((sum, r) => sum + r.raw, 0)
console.log(`first load of the login route: ${kb(total)} KB gzip (${kb(raw)} KB raw) in ${rows.length} files; budget ${budgetKb} KB`)
if (total > budgetKb * 1024) fail(`over budget by ${kb(total - budgetKb * 1024)} KB`)
