// Reports, their resolution and the operations figures the moderators see.
import { formatBytes } from './attachments'
import { MSG } from './labels'

export function reportReasonValid(reason: unknown, min = 5, max = 1000): boolean {
  if (typeof reason !== 'string') return false
  const n = [...reason.trim()].length
  return n >= min && n <= max
}

export function resolutionNoteValid(note: unknown): boolean {
  return typeof note === 'string' && [...note.trim()].length >= 5
}

export interface OperationsFigures {
  freeBytes?: unknown
  failedFiles?: unknown
  backup?: { completedAt?: unknown } | null
  lowDisk?: unknown
  backupOverdue?: unknown
}

export function operationsSummary(o: OperationsFigures): { disk: string; failed: number; backup: string; error: boolean } {
  const completed = o.backup && typeof o.backup.completedAt === 'string' ? o.backup.completedAt : ''
  return {
    disk: formatBytes(o.freeBytes),
    failed: typeof o.failedFiles === 'number' ? o.failedFiles : 0,
    backup: completed && o.backupOverdue !== true ? completed : MSG.noRecentBackup,
    error: o.lowDisk === true || o.backupOverdue === true,
  }
}
