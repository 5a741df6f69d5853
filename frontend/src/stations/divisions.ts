// Administrative division tree (GB/T 2260 codes) and the text form of a picked address.

export interface DivisionNode {
  value: string
  label: string
  children?: DivisionNode[]
}

export interface DivisionTable {
  /** Provinces, each with its prefectures, each with its counties. */
  tree: DivisionNode[]
  /** Every code to its name. */
  names: Record<string, string>
}

export interface DivisionData {
  provinces: [string, string][]
  cities: [string, string][]
  counties: [string, string][]
}

/** Builds the three-level tree and the flat name map; parents follow from code prefixes. */
export function buildDivisionTable(data: DivisionData): DivisionTable {
  const names: Record<string, string> = {}
  const byCode = new Map<string, DivisionNode>()
  const tree: DivisionNode[] = []
  for (const [code, name] of data.provinces) {
    const node: DivisionNode = { value: code, label: name, children: [] }
    names[code] = name
    byCode.set(code, node)
    tree.push(node)
  }
  for (const [code, name] of data.cities) {
    const node: DivisionNode = { value: code, label: name, children: [] }
    names[code] = name
    byCode.set(code, node)
    byCode.get(code.slice(0, 2))?.children?.push(node)
  }
  for (const [code, name] of data.counties) {
    names[code] = name
    byCode.get(code.slice(0, 4))?.children?.push({ value: code, label: name })
  }
  return { tree, names }
}

/** The address text: names of the chosen levels joined without separator, then the detail. */
export function composeAddress(codes: readonly string[], names: Readonly<Record<string, string>>, detail: string): string {
  return codes.map((code) => names[code] ?? '').join('') + (detail ?? '')
}

export interface ParsedAddress {
  codes: string[]
  detail: string
}

/**
 * Reads an address text back: the first province whose name begins the text, then
 * within it the first city whose name begins the rest, then the first county; what
 * is left is the detail. A text that begins with no province name is all detail.
 */
export function parseAddress(tree: readonly DivisionNode[], value: string | null | undefined): ParsedAddress {
  let rest = typeof value === 'string' ? value : ''
  const codes: string[] = []
  let level: readonly DivisionNode[] | undefined = tree
  while (level && level.length > 0 && rest) {
    const hit: DivisionNode | undefined = level.find((node) => node.label !== '' && rest.startsWith(node.label))
    if (!hit) break
    codes.push(hit.value)
    rest = rest.slice(hit.label.length)
    level = hit.children
  }
  return { codes, detail: rest }
}

let cached: Promise<DivisionTable> | undefined

/** The division table, fetched on first use (kept out of the first bundle). */
export function loadDivisionTable(): Promise<DivisionTable> {
  cached ??= import('./divisions.json')
    .then((m) => buildDivisionTable((m.default ?? m) as unknown as DivisionData))
    .catch((error) => {
      cached = undefined
      throw error
    })
  return cached
}
