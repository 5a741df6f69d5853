// The menu store lives with the navigation code; this path stays for existing imports.
export { useMenuStore, type MenuStore } from '@/navigation/menuStore'
export { HOME_PAGE_PATH } from '@/navigation/constants'
