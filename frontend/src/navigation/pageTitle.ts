export const TITLE_DELAY_MS = 150

/** A "menus.x.y" key shows as its last part. */
export function displayTitle(title: string): string {
  return title.startsWith('menus.') ? title.split('.').pop() ?? title : title
}

/** The document title for a route title, or undefined when the route has none. */
export function documentTitle(title: unknown, systemName: string): string | undefined {
  if (typeof title !== 'string' || title === '') return undefined
  return displayTitle(title) + ' - ' + systemName
}

/** Sets the document title shortly after the navigation, when the route has a title. */
export function schedulePageTitle(
  title: unknown,
  systemName: string,
  apply: (text: string) => void = (text) => {
    document.title = text
  },
  schedule: (fn: () => void, ms: number) => unknown = setTimeout,
): void {
  const text = documentTitle(title, systemName)
  if (text !== undefined) schedule(() => apply(text), TITLE_DELAY_MS)
}
