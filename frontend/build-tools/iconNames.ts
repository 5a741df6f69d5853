import type { Plugin } from 'vite'

const ID = 'virtual:corvane-icon-names'
const RESOLVED = '\0' + ID

/** Exposes the icon set's component names at build time, so the icons themselves can load later. */
export function iconNames(): Plugin {
  return {
    name: 'corvane-icon-names',
    resolveId(id) {
      return id === ID ? RESOLVED : undefined
    },
    async load(id) {
      if (id !== RESOLVED) return undefined
      const icons = (await import('@element-plus/icons-vue')) as Record<string, unknown>
      const names = Object.keys(icons).filter((name) => /^[A-Z]/.test(name)).sort()
      return 'export default ' + JSON.stringify(names)
    },
  }
}
