import { defineAsyncComponent, type App, type Component } from 'vue'
import iconNames from 'virtual:corvane-icon-names'

let iconSet: Promise<Record<string, Component>> | null = null

function loadIconSet(): Promise<Record<string, Component>> {
  iconSet ??= import('@element-plus/icons-vue/global').then((m) => m.icons as unknown as Record<string, Component>)
  return iconSet
}

/**
 * Every icon of the icon set as a global component. The names are known at
 * build time; the icon set itself loads the first time a page shows an icon.
 */
export function registerIcons(app: App): void {
  for (const name of iconNames) {
    if (app.component(name)) continue
    app.component(
      name,
      defineAsyncComponent(() => loadIconSet().then((icons) => icons[name])),
    )
  }
}
