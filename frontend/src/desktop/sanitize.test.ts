import { describe, expect, it } from 'vitest'
import { rewritePrintSelectors, sanitizePrintHtml } from './sanitize'

describe('sanitizePrintHtml', () => {
  it('removes active elements and attributes', () => {
    const doc = sanitizePrintHtml(`<html><head><meta http-equiv="refresh" content="0"><base href="http://x/"><link rel="stylesheet" href="/a.css"><style>p{color:red}</style><script>alert(1)</script></head>
      <body onload="x()"><h1 OnClick="y()" class="t">标题</h1>
      <iframe srcdoc="<b>x</b>"></iframe><object data="x"></object><embed src="x"><form action="/post"><input name="a"><button formaction="/b">b</button><textarea></textarea><select></select></form>
      <a href="javascript:alert(1)">bad</a><a href=" HTTPS://ok.example.com/ ">ok</a><a href="#top">anchor</a><a href="/local">local</a>
      <img src="data:image/png;base64,AAAA"><img src="data:text/html,<b>"><img src="blob:http://corvane.localhost/1">
      <svg><use xlink:href="javascript:x"></use><script>1</script></svg>
      <div srcdoc="x" action="y">kept</div></body></html>`)
    const html = doc.documentElement.outerHTML
    for (const gone of ['<script', '<iframe', '<object', '<embed', '<base', '<meta', '<link', '<form', '<input', '<button', '<textarea', '<select']) {
      expect(html).not.toContain(gone)
    }
    expect(html).not.toMatch(/\son\w+=/i)
    expect(html).not.toContain('javascript:')
    expect(html).not.toContain('srcdoc')
    expect(html).not.toContain('action=')
    expect(html).not.toContain('data:text/html')
    const links = Array.from(doc.querySelectorAll('a')).map((a) => a.getAttribute('href'))
    expect(links).toEqual([null, ' HTTPS://ok.example.com/ ', '#top', '/local'])
    const images = Array.from(doc.querySelectorAll('img')).map((i) => i.getAttribute('src'))
    expect(images).toEqual(['data:image/png;base64,AAAA', null, 'blob:http://corvane.localhost/1'])
    expect(doc.querySelector('h1')?.className).toBe('t')
    expect(doc.querySelector('style')?.textContent).toBe('p{color:red}')
    expect(doc.body.textContent).toContain('kept')
  })
})

describe('rewritePrintSelectors', () => {
  it.each([
    ['body{margin:0}', '.desktop-print-body{margin:0}'],
    ['html {x:1}body{y:2}', '.desktop-print-body {x:1}.desktop-print-body{y:2}'],
    // only the listed followers count: a comma right after the name does not
    ['html, body {x:1}', 'html, .desktop-print-body {x:1}'],
    ['p{a:1}body.dark>div{b:2}', 'p{a:1}.desktop-print-body.dark>div{b:2}'],
    ['body:first-child{}', '.desktop-print-body:first-child{}'],
    ['tbody{x:1} .body{y:1} #html{z:1}', 'tbody{x:1} .body{y:1} #html{z:1}'],
    ['html#root{}', '.desktop-print-body#root{}'],
  ])('%s', (input, output) => {
    expect(rewritePrintSelectors(input)).toBe(output)
  })
})
