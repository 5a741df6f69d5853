const REMOVED_ELEMENTS = 'script,iframe,object,embed,base,meta,link,form,input,button,textarea,select'
const SAFE_URL = /^(?:http:|https:|blob:|data:image\/|#|\/)/i
const URL_ATTRIBUTES = new Set(['href', 'src', 'xlink:href'])
const DROPPED_ATTRIBUTES = new Set(['srcdoc', 'action', 'formaction'])

/** Parses print markup and strips everything active or able to navigate. */
export function sanitizePrintHtml(html: string, parser: DOMParser = new DOMParser()): Document {
  const doc = parser.parseFromString(html, 'text/html')
  for (const element of Array.from(doc.querySelectorAll(REMOVED_ELEMENTS))) element.remove()
  for (const element of Array.from(doc.querySelectorAll('*'))) {
    for (const attribute of Array.from(element.attributes)) {
      const name = attribute.name.toLowerCase()
      if (name.startsWith('on') || DROPPED_ATTRIBUTES.has(name)) {
        element.removeAttribute(attribute.name)
      } else if (URL_ATTRIBUTES.has(name) && !SAFE_URL.test(attribute.value.trim())) {
        element.removeAttribute(attribute.name)
      }
    }
  }
  return doc
}

/** Points html/body selectors of a print style sheet at the paper's container. */
export function rewritePrintSelectors(css: string): string {
  return css.replace(/(^|[\s,}])(?:html|body)(?=[\s{.:#>])/gi, '$1.desktop-print-body')
}
