import type { EntityEntry } from './directory'

export const MISSING_SELECTED_LABEL = '原关联名称暂不可用'

/** Rows offered by the select: of the given organisation, matching the typed text. */
export function selectOptions(rows: readonly EntityEntry[], orgCode?: string | null, filter = ''): EntityEntry[] {
  const needle = filter.trim().toLowerCase()
  return rows.filter((row) => {
    if (orgCode !== undefined && orgCode !== null && orgCode !== '' && row.orgCode !== orgCode) return false
    return needle === '' || (row.name + ' ' + row.code).toLowerCase().includes(needle)
  })
}

/** The selected code that is no longer offered still shows, as a disabled option. */
export function missingSelectedOption(
  rows: readonly EntityEntry[],
  orgCode: string | null | undefined,
  selected: unknown,
  selectedName?: string,
): { code: string; label: string } | null {
  if (typeof selected !== 'string' || selected === '') return null
  if (selectOptions(rows, orgCode).some((row) => row.code === selected)) return null
  return { code: selected, label: selectedName && selectedName.trim() !== '' ? selectedName : MISSING_SELECTED_LABEL }
}

/** The code to report for a choice, or null when the choice is ignored. */
export function acceptChoice(rows: readonly EntityEntry[], orgCode: string | null | undefined, value: unknown): string | null {
  if (value === undefined || value === null || value === '') return ''
  if (typeof value !== 'string') return null
  return selectOptions(rows, orgCode).some((row) => row.code === value) ? value : null
}
