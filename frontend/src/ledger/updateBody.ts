// What an update sends: only changed fields, and the fields the user emptied by name.

const isEmpty = (v: unknown) => v === null || v === undefined || v === ''

function same(a: unknown, b: unknown): boolean {
  if (isEmpty(a) && isEmpty(b)) return true
  if (typeof a === 'number' || typeof b === 'number') return Number(a) === Number(b) && !isEmpty(a) && !isEmpty(b)
  return JSON.stringify(a) === JSON.stringify(b)
}

/**
 * The body of an update of `fields`: a field equal to the stored one is left out; a field the
 * user cleared is listed in `clearFields` so that the server empties it.
 */
export function updateBody(stored: Record<string, unknown>, edited: Record<string, unknown>, fields: readonly string[]): Record<string, unknown> {
  const body: Record<string, unknown> = {}
  const clearFields: string[] = []
  for (const f of fields) {
    if (same(stored[f], edited[f])) continue
    if (isEmpty(edited[f])) clearFields.push(f)
    else body[f] = edited[f]
  }
  if (clearFields.length) body.clearFields = clearFields
  return body
}
