import type { RouteRecordRaw } from 'vue-router'
import { HOME_PAGE_PATH } from '@/stores/menu'

// Built-in routes of the foundation; the menu registration adds the business pages at run time.
export const builtInRoutes: RouteRecordRaw[] = [
  // "/" only ever redirects (the guard picks login or the home path)
  { path: '/', name: 'Root', component: { render: () => null } },
  {
    path: '/login',
    name: 'Login',
    component: () => import('@/views/auth/login/index.vue'),
    meta: { title: '登录', noLogin: true, isHideTab: true, setTheme: true },
  },
  {
    path: HOME_PAGE_PATH,
    name: 'Console',
    component: () => import('@/views/home/index.vue'),
    meta: { title: '工作台' },
  },
  {
    path: '/404',
    name: 'NotFound',
    component: () => import('@/views/exception/404.vue'),
    meta: { title: '页面不存在', noLogin: true },
  },
]

export const notFoundRoute: RouteRecordRaw = {
  path: '/:pathMatch(.*)*',
  name: 'CatchAll',
  redirect: (to) => ({ path: '/404', query: { from: to.fullPath } }),
}
