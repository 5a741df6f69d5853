import { computed } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { useMenuStore } from '@/navigation/menuStore'
import { menuItems, menuTarget, menuTrail, type MenuItem } from './model/menu'

/** The shown menu, the entry of the current page and what choosing an entry does. */
export function useLayoutMenu() {
  const menu = useMenuStore()
  const route = useRoute()
  const router = useRouter()
  const items = computed(() => menuItems(menu.navigationMenuList))
  const activePath = computed(() => {
    const own = route.meta.activePath
    const path = typeof own === 'string' && own !== '' ? own : route.path
    return menu.getNavigationPath(path)
  })
  const trail = computed(() => menuTrail(items.value, activePath.value))
  const activeTop = computed(() => trail.value[0])

  function open(item: MenuItem): void {
    const target = menuTarget(item)
    if (target.kind === 'external') window.open(target.url, '_blank', 'noopener,noreferrer')
    else if (target.kind === 'route' && target.path !== route.path) void router.push(target.path).catch(() => undefined)
  }

  function findByKey(key: string, list: readonly MenuItem[] = items.value): MenuItem | undefined {
    for (const item of list) {
      if (item.key === key) return item
      const below = findByKey(key, item.children)
      if (below) return below
    }
    return undefined
  }

  return { items, activePath, trail, activeTop, open, findByKey }
}
