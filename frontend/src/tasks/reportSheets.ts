// The work-order report as workbook sheets: one per non-empty list, the rest as one summary row.
export const SUMMARY_SHEET = '巡检汇总'
const MAX_NAME = 31

export interface Sheet {
  name: string
  rows: Record<string, unknown>[]
}

/** A key as a sheet name: the characters a sheet name may not hold become "_", cut to 31. */
export function baseSheetName(key: string): string {
  return Array.from(key.replace(/[\\/?*[\]:]/g, '_')).slice(0, MAX_NAME).join('')
}

/**
 * Sheet names are compared without case by the workbook format; two keys may end up the same
 * after the replacement and the cut, or empty, or as the summary's name. Those get a
 * numbered suffix that still fits the limit.
 */
export function uniqueSheetName(key: string, taken: Set<string>): string {
  const base = baseSheetName(key) || 'Sheet'
  let name = base
  for (let n = 2; taken.has(name.toLowerCase()); n++) {
    const suffix = `(${n})`
    name = Array.from(base).slice(0, MAX_NAME - suffix.length).join('') + suffix
  }
  taken.add(name.toLowerCase())
  return name
}

const cell = (v: unknown) => (typeof v === 'object' && v !== null ? JSON.stringify(v) : v)

function rowOf(element: unknown): Record<string, unknown> {
  if (typeof element === 'object' && element !== null && !Array.isArray(element)) {
    return Object.fromEntries(Object.entries(element).map(([k, v]) => [k, cell(v)]))
  }
  return { value: cell(element) }
}

/** The sheets of a report, the summary last. */
export function reportSheets(report: unknown): Sheet[] {
  const source = typeof report === 'object' && report !== null && !Array.isArray(report) ? (report as Record<string, unknown>) : {}
  const taken = new Set<string>([SUMMARY_SHEET.toLowerCase()])
  const sheets: Sheet[] = []
  const summary: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(source)) {
    if (Array.isArray(value) && value.length > 0) sheets.push({ name: uniqueSheetName(key, taken), rows: value.map(rowOf) })
    else summary[key] = cell(value)
  }
  sheets.push({ name: SUMMARY_SHEET, rows: [summary] })
  return sheets
}

/** "巡检报告-{workflowNo}.xlsx", the id when there is no number. */
export function reportFileName(workflowNo: unknown, id: number | string): string {
  const no = typeof workflowNo === 'string' && workflowNo.trim() ? workflowNo.trim() : String(id)
  return `巡检报告-${no}.xlsx`
}
