export interface Holiday {
  /** Month and day, "MM-DD". */
  date: string
  greeting: string
}

export const HOLIDAYS: readonly Holiday[] = Object.freeze([
  { date: '01-01', greeting: '元旦快乐，新年万事顺意！' },
  { date: '05-01', greeting: '劳动节快乐，辛苦了！' },
  { date: '10-01', greeting: '国庆节快乐！' },
])

export function dayKey(date: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0')
  return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate())
}

/** The holiday to celebrate today, unless today's has been shown already. */
export function holidayToShow(
  today: Date,
  shownDate: string,
  holidays: readonly Holiday[] = HOLIDAYS,
): Holiday | undefined {
  const key = dayKey(today)
  if (shownDate === key) return undefined
  return holidays.find((h) => key.endsWith('-' + h.date))
}
