import { createHash } from 'node:crypto'
import { readdirSync, readFileSync, statSync, writeFileSync, existsSync } from 'node:fs'
import { join, relative, resolve, sep } from 'node:path'
import type { Plugin, ResolvedConfig } from 'vite'

export const MANIFEST_FILE = 'desktop-build.json'

function listFiles(root: string, skip: (rel: string) => boolean = () => false): string[] {
  const out: string[] = []
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name)
      const rel = relative(root, full).split(sep).join('/')
      if (skip(rel)) continue
      if (statSync(full).isDirectory()) walk(full)
      else out.push(rel)
    }
  }
  if (existsSync(root)) walk(root)
  return out.sort()
}

const sha256 = (data: Buffer | string) => createHash('sha256').update(data).digest('hex')

/** One digest over a file list: each entry is its path and the digest of its bytes. */
export function treeDigest(root: string, files: string[]): string {
  const hash = createHash('sha256')
  for (const rel of files) hash.update(rel + '\0' + sha256(readFileSync(join(root, rel))) + '\n')
  return hash.digest('hex')
}

export interface ManifestOptions {
  version: string
  role?: string
  mode?: string
}

/** Writes desktop-build.json next to the built console, with digests computed from the build. */
export function desktopBuildManifest(options: ManifestOptions): Plugin {
  let config: ResolvedConfig
  return {
    name: 'corvane-desktop-build-manifest',
    apply: 'build',
    configResolved(resolved) {
      config = resolved
    },
    closeBundle() {
      const sourceRoot = config.root
      const outDir = resolve(config.root, config.build.outDir)
      const sourceFiles = [
        ...listFiles(join(sourceRoot, 'src')).map((f) => 'src/' + f),
        ...listFiles(join(sourceRoot, 'public')).map((f) => 'public/' + f),
        ...['index.html', 'package.json', 'package-lock.json', 'vite.config.ts', 'tsconfig.json'].filter((f) =>
          existsSync(join(sourceRoot, f)),
        ),
      ].sort()
      const bundleFiles = listFiles(outDir, (rel) => rel === MANIFEST_FILE)
      const manifest = {
        schemaVersion: 3,
        role: options.role ?? 'enterprise',
        version: options.version,
        source: 'frontend',
        sourceDirectory: sourceRoot,
        sourceSHA256: treeDigest(sourceRoot, sourceFiles),
        sourceFileCount: sourceFiles.length,
        bundleSHA256: treeDigest(outDir, bundleFiles),
        mode: options.mode ?? 'desktop',
        builtAt: new Date().toISOString(),
        indexSHA256: sha256(readFileSync(join(outDir, 'index.html'))),
      }
      writeFileSync(join(outDir, MANIFEST_FILE), JSON.stringify(manifest, null, 2) + '\n')
    },
  }
}
