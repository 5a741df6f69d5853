// Share links and the reprint text of a resource.
import { MSG, reprintNotice } from './labels'

export function shareLink(consoleAddress: string, id: number | string): string {
  return consoleAddress + '#/knowledge?resource=' + String(id)
}

export interface ReprintSource {
  title?: unknown
  sourceAuthor?: unknown
  sourceUrl?: unknown
  reprintPolicy?: unknown
}

function filled(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

/** Text offered for reprinting; only the attribution policy allows it. */
export function reprintText(resource: ReprintSource, link: string): { ok: true; text: string } | { ok: false; message: string } {
  if (resource.reprintPolicy !== 'attribution') return { ok: false, message: MSG.reprintNotAllowed }
  const author = filled(resource.sourceAuthor)
  const source = filled(resource.sourceUrl)
  const lines = [
    filled(resource.title),
    author ? '原作者 / 权利人：' + author : '原作者：未声明',
    ...(source ? ['原始来源：' + source] : []),
    '资料页面：' + link,
    reprintNotice(resource.reprintPolicy),
  ]
  return { ok: true, text: lines.join('\n') }
}
