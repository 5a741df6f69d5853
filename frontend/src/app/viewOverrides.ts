import type { ViewLoader } from '@/navigation/viewRegistry'

// Pages that are built, by view path. Every other view path shows the pending notice.
// Each business area lists its pages in its own file under ./areas, exporting `views`;
// the loaders stay lazy, so only the small maps are bundled eagerly.
const areas = import.meta.glob<Record<string, ViewLoader>>('./areas/*.ts', { eager: true, import: 'views' })

export const viewOverrides: Record<string, ViewLoader> = mergeAreas(areas)

function mergeAreas(modules: Record<string, Record<string, ViewLoader>>): Record<string, ViewLoader> {
  const merged: Record<string, ViewLoader> = {}
  for (const [file, views] of Object.entries(modules)) {
    for (const [path, loader] of Object.entries(views)) {
      // Two areas claiming one view path is a wiring fault; surface it during development.
      if (path in merged) throw new Error(`view path ${path} is claimed twice (again in ${file})`)
      merged[path] = loader
    }
  }
  return merged
}
