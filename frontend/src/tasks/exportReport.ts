// Writes the work-order report as a workbook; the spreadsheet library loads only when used.
import { saveBlob } from '@/desktop'
import { reportFileName, reportSheets } from './reportSheets'

export async function exportReport(report: unknown, workflowNo: unknown, id: number): Promise<void> {
  const XLSX = await import('xlsx')
  const book = XLSX.utils.book_new()
  for (const sheet of reportSheets(report)) XLSX.utils.book_append_sheet(book, XLSX.utils.json_to_sheet(sheet.rows), sheet.name)
  const bytes = XLSX.write(book, { bookType: 'xlsx', type: 'array' }) as ArrayBuffer
  const blob = new Blob([bytes], { type: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' })
  await saveBlob(blob, reportFileName(workflowNo, id))
}
