import { defineComponent, h, type Component } from 'vue'
import type { ViewLoader } from './viewRegistry'
import { isLayoutView, normalizeViewPath } from './paths'

export type RouteView = Component | (() => Promise<Component>)

/** Shown for a menu entry that names no usable page. */
export function placeholderPage(name: string): Component {
  return defineComponent({
    name: 'RoutePlaceholder',
    setup: () => () =>
      h('div', { class: 'route-placeholder' }, [
        h('h3', '页面 ' + name + ' 正在开发中...'),
        h('p', '此页面暂无可用组件，请联系管理员配置页面组件。'),
      ]),
  })
}

/** Shown when a page's module could not be loaded. */
export function loadFailedPage(name: string, viewPath: string): Component {
  return defineComponent({
    name: 'RouteLoadFailed',
    setup: () => () =>
      h('div', { class: 'route-load-failed' }, [
        h('h3', '页面 ' + name + ' 加载失败'),
        h('p', '组件路径: ' + '@/views/' + viewPath + '.vue'),
        h('p', '请检查组件文件是否存在'),
      ]),
  })
}

/** The empty view of the marker route. */
export const EmptyView: Component = defineComponent({ name: 'EmptyView', setup: () => () => null })

export const LAYOUT_VIEW_PATH = 'index/index'
export const IFRAME_VIEW_PATH = 'outside/Iframe'

export interface ViewResolver {
  /** The page for a menu entry's view path. */
  resolve(component: unknown, name: string): RouteView
  layout(): RouteView
  iframe(): RouteView
}

export function createViewResolver(registry: ReadonlyMap<string, ViewLoader>): ViewResolver {
  const guarded = (viewPath: string, name: string): RouteView | undefined => {
    const loader = registry.get(viewPath)
    if (!loader) return undefined
    return () =>
      loader().catch((error: unknown) => {
        console.error('[路由错误] 组件加载失败: ', error)
        return loadFailedPage(name, viewPath)
      })
  }
  return {
    resolve(component, name) {
      if (typeof component !== 'string' || component.trim() === '') return placeholderPage(name)
      if (isLayoutView(component)) return this.layout()
      const viewPath = normalizeViewPath(component)
      const view = guarded(viewPath, name)
      if (view) return view
      console.warn('[路由警告] 组件不存在: ', component)
      return placeholderPage(name)
    },
    layout() {
      return guarded(LAYOUT_VIEW_PATH, 'Layout') ?? placeholderPage('Layout')
    },
    iframe() {
      return guarded(IFRAME_VIEW_PATH, 'Iframe') ?? placeholderPage('Iframe')
    },
  }
}
