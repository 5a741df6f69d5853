import type { ViewLoader } from '@/navigation/viewRegistry'

// Work orders: the task list with the execution dialog, and the to-do centre.
export const views: Record<string, ViewLoader> = {
  'operations/task/index': () => import('@/tasks/pages/TaskList.vue').then((m) => m.default),
  'operations/todo/index': () => import('@/tasks/pages/TodoCenter.vue').then((m) => m.default),
}
