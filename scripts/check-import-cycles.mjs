#!/usr/bin/env node
// Lists import circles among the console's modules (frontend/src, .ts and .vue; type-only
// imports count too, since they tie the files together all the same). Exit status 1 when
// there is one. Usage: node scripts/check-import-cycles.mjs [source directory]
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, relative, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'

const root = resolve(process.argv[2] ?? join(dirname(fileURLToPath(import.meta.url)), '../frontend/src'))

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    if (statSync(path).isDirectory()) return files(path)
    return /\.(ts|vue)$/.test(name) && !/\.d\.ts$/.test(name) ? [path] : []
  })
}

// import … from '…', export … from '…', import '…' and import('…'), comments removed first.
const SPECIFIER = /(?:\bfrom\s*|\bimport\s*\(?\s*)['"]([^'"]+)['"]/g

function resolveSpecifier(from, spec) {
  let base
  if (spec.startsWith('@/')) base = join(root, spec.slice(2))
  else if (spec.startsWith('.')) base = resolve(dirname(from), spec)
  else return null
  for (const candidate of [base, base + '.ts', base + '.vue', join(base, 'index.ts')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate
  }
  return null
}

const graph = new Map()
for (const file of files(root)) {
  const text = readFileSync(file, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:'"])\/\/.*$/gm, '$1')
  const targets = new Set()
  for (const m of text.matchAll(SPECIFIER)) {
    const target = resolveSpecifier(file, m[1])
    if (target) targets.add(target)
  }
  graph.set(file, [...targets])
}

// Strongly connected components (Tarjan); every component of more than one file, or a file
// importing itself, is a circle.
let index = 0
const indexOf = new Map()
const low = new Map()
const stack = []
const onStack = new Set()
const circles = []
function connect(v) {
  indexOf.set(v, index)
  low.set(v, index)
  index += 1
  stack.push(v)
  onStack.add(v)
  for (const w of graph.get(v) ?? []) {
    if (!indexOf.has(w)) {
      connect(w)
      low.set(v, Math.min(low.get(v), low.get(w)))
    } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), indexOf.get(w)))
  }
  if (low.get(v) === indexOf.get(v)) {
    const component = []
    let w
    do {
      w = stack.pop()
      onStack.delete(w)
      component.push(w)
    } while (w !== v)
    if (component.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(component)
  }
}
for (const v of graph.keys()) if (!indexOf.has(v)) connect(v)

if (circles.length === 0) {
  console.log(`import circles: none among ${graph.size} console modules`)
  process.exit(0)
}
console.log(`import circles among the console modules (${circles.length}):`)
for (const component of circles) console.log('  ' + component.map((f) => relative(root, f)).sort().join('  '))
process.exit(1)
