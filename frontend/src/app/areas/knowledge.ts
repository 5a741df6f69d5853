import type { ViewLoader } from '@/navigation/viewRegistry'

// The public device knowledge hub.
export const views: Record<string, ViewLoader> = {
  'knowledge/index': () => import('@/knowledge/pages/KnowledgeHub.vue').then((m) => m.default),
}
