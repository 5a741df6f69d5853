// The work tab store lives with the navigation code; this path stays for existing imports.
export { useWorktabStore, type WorktabStore } from '@/navigation/worktabStore'
export type { WorkTab } from '@/navigation/types'
