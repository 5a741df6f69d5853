import { afterEach, describe, expect, it, vi } from 'vitest'
import { JSDOM } from 'jsdom'
import { createDesktopRuntime } from './runtime'

type Route = (url: string, init: RequestInit | undefined) => Response | Promise<Response>

function envelope(data: unknown, code = 200, message = ''): Response {
  return new Response(JSON.stringify({ code, data, message }), {
    status: code,
    headers: { 'Content-Type': 'application/json; charset=utf-8' },
  })
}

const INFO = {
  name: 'Corvane运维平台 · 企业端',
  role: 'enterprise',
  version: '0.2.118',
  platform: 'linux/amd64',
  clientType: 'BUSINESS',
  server: 'https://ops.example.com',
  publicWebBase: 'https://ops.example.com/app/',
}

async function setup(options: { route?: Route; loader?: () => Promise<unknown>; info?: () => Response } = {}) {
  const dom = new JSDOM('<!doctype html><html><head></head><body><div id="app"></div></body></html>', {
    url: 'http://corvane.localhost/',
  })
  const win = dom.window as unknown as Window & typeof globalThis
  // route the page's timers through the (possibly faked) test timers
  win.setTimeout = ((fn: () => void, ms?: number) => setTimeout(fn, ms)) as typeof win.setTimeout
  let urlCount = 0
  win.URL.createObjectURL = () => 'blob:http://corvane.localhost/obj-' + ++urlCount
  win.URL.revokeObjectURL = () => {}
  const printed: number[] = []
  win.print = () => void printed.push(1)
  const xhrLog: Array<[string, ...unknown[]]> = []
  const proto = win.XMLHttpRequest.prototype
  proto.open = function (...args: unknown[]) {
    xhrLog.push(['open', ...args])
  } as typeof proto.open
  proto.setRequestHeader = function (name: string, value: string) {
    xhrLog.push(['header', name, value])
  }
  proto.send = function () {
    xhrLog.push(['send'])
  }
  const calls: Array<{ url: string; init: RequestInit | undefined; headers: Headers }> = []
  const nativeFetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input instanceof Request ? input.url : input)
    calls.push({ url, init, headers: new Headers(init?.headers) })
    if (url === '/desktop/info') return options.info ? options.info() : envelope(INFO)
    if (options.route) return options.route(url, init)
    return envelope(null)
  }
  const toasts: string[] = []
  const runtime = createDesktopRuntime({
    window: win,
    nativeFetch,
    toast: {
      error: (m) => void toasts.push('error:' + m),
      info: (m) => void toasts.push('info:' + m),
      success: (m) => void toasts.push('success:' + m),
    },
    suspendPreview: async () => undefined,
  })
  await runtime.installDesktopRuntime(options.loader ?? (async () => ({})))
  return { win, runtime, calls, toasts, printed, xhrLog }
}

afterEach(() => vi.useRealTimers())

describe('network patch', () => {
  it('stamps proxied fetches only', async () => {
    const t = await setup()
    await t.win.fetch('/api/station-service/stations')
    await t.win.fetch('http://corvane.localhost/files/a.pdf')
    await t.win.fetch('/desktop/health')
    await t.win.fetch('https://elsewhere.example.com/api/x')
    const stamps = t.calls.slice(1).map((c) => c.headers.get('X-Desktop-Server'))
    expect(stamps).toEqual(['https://ops.example.com', 'https://ops.example.com', null, null])
    expect(t.calls[0].headers.get('X-Desktop-Server')).toBeNull()
    expect(t.calls[0].headers.get('X-Desktop-Request')).toBe('1')
  })

  it("replaces a caller's own stamp on an XMLHttpRequest", async () => {
    const t = await setup()
    const xhr = new t.win.XMLHttpRequest()
    xhr.open('GET', '/api/x')
    xhr.setRequestHeader('x-desktop-server', 'https://evil.example.com')
    xhr.setRequestHeader('Accept', 'application/json')
    xhr.send()
    const headers = t.xhrLog.filter((e) => e[0] === 'header')
    expect(headers).toEqual([
      ['header', 'Accept', 'application/json'],
      ['header', 'X-Desktop-Server', 'https://ops.example.com'],
    ])
  })

  it('refuses stamped requests after a pause without reaching the host', async () => {
    const t = await setup()
    t.runtime.pauseDesktopConnection()
    const before = t.calls.length
    await expect(t.win.fetch('/api/x')).rejects.toThrow('桌面连接已暂停，请重新登录')
    expect(t.calls.length).toBe(before)
    const xhr = new t.win.XMLHttpRequest()
    xhr.open('POST', '/api/x')
    expect(() => xhr.send()).toThrow('桌面连接已暂停，请重新登录')
    expect(() => t.runtime.currentServerStamp()).toThrow('桌面连接已暂停，请重新登录')
    await expect(t.runtime.saveBlob(new Blob(['x']), 'a.txt')).rejects.toThrow('桌面连接已暂停，请重新登录')
  })

  it('aborts requests in flight when paused', async () => {
    let seen: AbortSignal | null | undefined
    const t = await setup({
      route: (_u, init) =>
        new Promise<Response>((_, reject) => {
          seen = init?.signal
          init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
        }),
    })
    const pending = t.win.fetch('/api/slow')
    await vi.waitFor(() => expect(seen).toBeTruthy())
    expect(t.runtime.openRequestCount).toBe(1)
    t.runtime.pauseDesktopConnection()
    await expect(pending).rejects.toThrow()
    expect(seen?.aborted).toBe(true)
  })
})

describe('desktop information', () => {
  it('keeps the first server as the stamp and refuses another later', async () => {
    let server = 'https://ops.example.com/api'
    const t = await setup({ info: () => envelope({ ...INFO, server, publicWebBase: 'https://ops.example.com/app' }) })
    expect(t.runtime.currentServerStamp()).toBe('https://ops.example.com')
    expect(t.runtime.info?.publicWebBase).toBe('https://ops.example.com/app/')
    server = 'https://other.example.com'
    // the completed request is shared: no second host call
    await expect(t.runtime.loadDesktopInfo()).resolves.toBe('https://ops.example.com/app/')
    expect(t.calls.filter((c) => c.url === '/desktop/info')).toHaveLength(1)
  })

  it('reports an invalid public address and asks again next time', async () => {
    let answer = { ...INFO, server: 'http://ops.example.com' }
    const t = await setup({ info: () => envelope(answer) })
    expect(t.toasts).toEqual(['error:桌面公开访问地址配置无效'])
    expect(() => t.runtime.currentServerStamp()).toThrow('桌面连接已暂停，请重新登录')
    answer = INFO
    await expect(t.runtime.loadDesktopInfo()).resolves.toBe('https://ops.example.com/app/')
    expect(t.runtime.currentServerStamp()).toBe('https://ops.example.com')
  })

  it('reads the information again when a user action needs the stamp after a failed start-up read', async () => {
    let fail = true
    const t = await setup({ info: () => (fail ? envelope(null, 503, '本机服务暂不可用') : envelope(INFO)) })
    expect(() => t.runtime.currentServerStamp()).toThrow('桌面连接已暂停，请重新登录')
    // still failing: the action learns why
    await expect(t.runtime.ensureServerStamp()).rejects.toThrow('本机服务暂不可用')
    fail = false
    await expect(t.runtime.ensureServerStamp()).resolves.toBe('https://ops.example.com')
    expect(t.runtime.currentServerStamp()).toBe('https://ops.example.com')
    // known now: no further host call
    await t.runtime.ensureServerStamp()
    expect(t.calls.filter((c) => c.url === '/desktop/info')).toHaveLength(3)
    t.runtime.pauseDesktopConnection()
    await expect(t.runtime.ensureServerStamp()).rejects.toThrow('桌面连接已暂停，请重新登录')
  })

  it('shows the host envelope message of a failed call', async () => {
    const t = await setup({ info: () => envelope(null, 503, '无法读取本地服务器配置，请重启客户端后重试') })
    expect(t.toasts).toEqual(['error:无法读取本地服务器配置，请重启客户端后重试'])
  })

  it('tells the user when the shell runtime script is missing, and refuses printing', async () => {
    const t = await setup({ loader: () => Promise.reject(new Error('404')) })
    expect(t.toasts).toContain('error:桌面运行时加载失败，打印暂不可用；接口和文件保存仍可使用')
    await expect(t.runtime.requestPrint()).rejects.toThrow('桌面打印运行时未就绪，请重新启动客户端')
  })
})

describe('saving', () => {
  it('shares one host request between two saves of the same Blob and name', async () => {
    let release!: (r: Response) => void
    const t = await setup({ route: () => new Promise<Response>((r) => (release = r)) })
    const blob = new Blob(['data'], { type: 'text/csv' })
    const first = t.runtime.saveBlob(blob, 'a.csv')
    const second = t.runtime.saveBlob(blob, 'a.csv')
    await expect(t.runtime.saveBlob(new Blob(['other']), 'a.csv')).rejects.toThrow('已有文件正在保存，请完成当前保存后重试')
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    release(envelope({ cancelled: false, filename: '/home/u/a.csv' }))
    await expect(first).resolves.toEqual({ cancelled: false, filename: '/home/u/a.csv' })
    await expect(second).resolves.toEqual({ cancelled: false, filename: '/home/u/a.csv' })
    const saves = t.calls.filter((c) => c.url.startsWith('/desktop/save'))
    expect(saves).toHaveLength(1)
    expect(saves[0].url).toBe('/desktop/save?filename=a.csv')
    expect(saves[0].headers.get('Content-Type')).toBe('text/csv')
    expect(t.toasts).toEqual(['success:文件已保存'])
  })

  it('refuses an unconfirmed answer and reports a cancelled dialog', async () => {
    let answer: unknown = { cancelled: 'no' }
    const t = await setup({ route: () => envelope(answer) })
    await expect(t.runtime.saveBlob(new Blob(['x']), '')).rejects.toThrow('文件保存结果未确认，请检查目标文件后重试')
    expect(t.calls.at(-1)?.url).toBe('/desktop/save?filename=download')
    answer = { cancelled: true, filename: '' }
    await t.runtime.saveBlob(new Blob(['x']), '报告 1.pdf')
    expect(t.calls.at(-1)?.url).toBe('/desktop/save?filename=' + encodeURIComponent('报告 1.pdf'))
    expect(t.toasts).toEqual(['info:已取消保存'])
  })

  it('starts one save when a download anchor is clicked twice quickly', async () => {
    let release!: (r: Response) => void
    const t = await setup({
      route: (url) =>
        url.startsWith('/desktop/save')
          ? new Promise<Response>((r) => (release = r))
          : new Response('a,b', { status: 200, headers: { 'Content-Type': 'text/csv' } }),
    })
    const anchor = t.win.document.createElement('a')
    anchor.href = '/api/export/list.csv'
    anchor.setAttribute('download', '清单.csv')
    t.win.document.body.appendChild(anchor)
    anchor.click()
    anchor.dispatchEvent(new t.win.MouseEvent('click', { bubbles: true }))
    anchor.click()
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    release(envelope({ cancelled: false, filename: '清单.csv' }))
    await vi.waitFor(() => expect(t.toasts).toEqual(['success:文件已保存']))
    expect(t.calls.filter((c) => c.url.includes('/api/export'))).toHaveLength(1)
    expect(t.calls.filter((c) => c.url.startsWith('/desktop/save'))).toHaveLength(1)
  })

  it('can still read a revoked object URL for 5 s', async () => {
    vi.useFakeTimers()
    const t = await setup({ route: () => new Response('', { status: 404 }) })
    const blob = new Blob(['img'], { type: 'image/png' })
    const url = t.win.URL.createObjectURL(blob)
    t.win.URL.revokeObjectURL(url)
    await vi.advanceTimersByTimeAsync(4999)
    await expect(t.runtime.loadFileBlob(url)).resolves.toBe(blob)
    await vi.advanceTimersByTimeAsync(1)
    await expect(t.runtime.loadFileBlob(url)).rejects.toThrow('文件加载失败（HTTP 404）')
  })

  it('refuses a JSON answer from a file path', async () => {
    const t = await setup({ route: () => envelope(null, 200) })
    await expect(t.runtime.loadFileBlob('/api/files/3')).rejects.toThrow('文件接口返回错误，请重新登录或检查访问权限')
  })
})

describe('links and windows', () => {
  it('drops a link failure that arrives after a reset or a pause, and shows one that does not', async () => {
    const answers: Array<() => void> = []
    const t = await setup({
      route: (url) =>
        url === '/desktop/open'
          ? new Promise<Response>((resolve) => answers.push(() => resolve(envelope(null, 502, '无法打开系统浏览器'))))
          : envelope(null),
    })
    const settle = async () => {
      answers.shift()!()
      await new Promise((r) => setTimeout(r, 10))
    }
    t.win.open('https://docs.example.com/a')
    await new Promise((r) => setTimeout(r, 10))
    t.runtime.resetDesktopOperations()
    await settle()
    t.win.open('https://docs.example.com/b')
    await new Promise((r) => setTimeout(r, 10))
    t.runtime.pauseDesktopConnection()
    await settle()
    expect(t.toasts).toEqual([])

    const u = await setup({ route: (url) => (url === '/desktop/open' ? envelope(null, 502, '无法打开系统浏览器') : envelope(null)) })
    u.win.open('https://docs.example.com/c')
    await new Promise((r) => setTimeout(r, 10))
    expect(u.toasts).toEqual(['error:无法打开系统浏览器'])
  })

  it("lets go of the caller's abort signal once a stamped fetch settles", async () => {
    const t = await setup()
    const caller = new AbortController()
    const removed: string[] = []
    const remove = caller.signal.removeEventListener.bind(caller.signal)
    caller.signal.removeEventListener = ((type: string, fn: EventListener) => {
      removed.push(type)
      remove(type, fn)
    }) as typeof caller.signal.removeEventListener
    await t.win.fetch('/api/x', { signal: caller.signal })
    expect(removed).toEqual(['abort'])
  })

  it('maps a link to the console origin onto the hash', async () => {
    const t = await setup()
    await t.runtime.openLink('http://corvane.localhost/stations')
    expect(t.win.location.hash).toBe('#/stations')
    await t.runtime.openLink('https://ops.example.com/app/#/task-center')
    expect(t.win.location.hash).toBe('#/task-center')
  })

  it('opens external addresses in the system browser and refuses others', async () => {
    const t = await setup()
    expect(t.win.open('https://example.com/help?q=1')).toBeNull()
    await vi.waitFor(() => expect(t.calls.some((c) => c.url === '/desktop/open')).toBe(true))
    const open = t.calls.find((c) => c.url === '/desktop/open')!
    expect(JSON.parse(String(open.init?.body))).toEqual({ url: 'https://example.com/help?q=1' })
    await expect(t.runtime.openLink('mailto:a@example.com')).rejects.toThrow('不支持的链接类型')
    await expect(t.runtime.openLink('https://user:pw@example.com/')).rejects.toThrow('不支持的链接类型')
  })

  it('previews an image from a proxied path in an overlay', async () => {
    const t = await setup({ route: () => new Response('png', { status: 200, headers: { 'Content-Type': 'image/png' } }) })
    let closer: (() => void) | undefined
    let closedWith: unknown
    await t.runtime.openFile('/api/files/7/photo.png', {
      onOpened: (close) => (closer = close),
      onClosed: (close) => (closedWith = close),
    })
    const layer = t.win.document.querySelector('.corvane-desktop-preview')!
    expect(layer.getAttribute('aria-label')).toBe('图片预览')
    expect(layer.getAttribute('aria-modal')).toBe('true')
    expect(layer.querySelector('[role=status]')?.textContent).toBe('正在加载图片…')
    expect(t.win.document.getElementById('app')!.hasAttribute('inert')).toBe(true)
    expect(t.win.document.body.style.overflow).toBe('hidden')
    const buttons = Array.from(layer.querySelectorAll('button')).map((b) => b.textContent)
    expect(buttons).toEqual(['关闭', '保存文件'])
    closer!()
    expect(closedWith).toBe(closer)
    expect(t.win.document.querySelector('.corvane-desktop-preview')).toBeNull()
    expect(t.win.document.getElementById('app')!.hasAttribute('inert')).toBe(false)
    expect(t.calls.filter((c) => c.url.includes('/api/files/7'))[0].headers.get('X-Desktop-Server')).toBe('https://ops.example.com')
  })

  it('names the file in the heading of a PDF preview', async () => {
    const t = await setup({ route: () => new Response('%PDF', { status: 200, headers: { 'Content-Type': 'application/pdf' } }) })
    await t.runtime.openFile('/api/files/9/blob', { filename: '维护手册.pdf' })
    const layer = t.win.document.querySelector('.corvane-desktop-preview')!
    expect(layer.getAttribute('aria-label')).toBe('PDF预览 · 维护手册.pdf')
    expect(layer.querySelector('iframe')?.title).toBe('维护手册.pdf')
  })

  it('saves a file that cannot be previewed', async () => {
    const t = await setup({
      route: (url) =>
        url.startsWith('/desktop/save')
          ? envelope({ cancelled: false, filename: 'x.zip' })
          : new Response('zip', { status: 200, headers: { 'Content-Type': 'application/zip' } }),
    })
    await t.runtime.openFile('/files/a/b%20c.zip')
    expect(t.calls.at(-1)?.url).toBe('/desktop/save?filename=b%20c.zip')
  })
})

describe('print window', () => {
  it('renders written markup in a print preview and prints on the host callback', async () => {
    const t = await setup()
    const w = t.win.open('') as unknown as {
      document: { write(s: string): void; close(): void }
      print(): void
      closed: boolean
    }
    expect(w).not.toBeNull()
    w.document.write('<html><head><style>body{color:red}</style></head><body><h1 onclick="x()">报表</h1><script>bad()</script></body></html>')
    w.document.close()
    const layer = t.win.document.querySelector('.corvane-desktop-preview')!
    expect(layer.getAttribute('aria-label')).toBe('打印预览')
    const paper = layer.querySelector('.corvane-desktop-print-paper')!
    const shadow = paper.shadowRoot!
    expect(shadow.querySelector('.desktop-print-body h1')?.textContent).toBe('报表')
    expect(shadow.querySelector('h1')?.hasAttribute('onclick')).toBe(false)
    expect(shadow.querySelector('script')).toBeNull()
    expect(Array.from(shadow.querySelectorAll('style')).map((s) => s.textContent)).toContain('.desktop-print-body{color:red}')
    w.print()
    await vi.waitFor(() => expect(t.calls.some((c) => c.url === '/desktop/print')).toBe(true))
    const button = Array.from(layer.querySelectorAll('button')).find((b) => b.textContent === '准备打印…')
    expect(button?.disabled).toBe(true)
    const { requestId } = JSON.parse(String(t.calls.find((c) => c.url === '/desktop/print')!.init?.body))
    expect(requestId).toMatch(/^[A-Za-z0-9_-]{16,80}$/)
    ;(t.win as unknown as { __corvaneNativePrint(id: string): void }).__corvaneNativePrint(requestId)
    expect(t.printed).toEqual([1])
    await vi.waitFor(() => expect(button?.textContent).toBe('打印'))
  })

  it('cancels a preparing job silently when the content changes', async () => {
    const t = await setup()
    const w = t.win.open() as unknown as { document: { write(s: string): void; close(): void }; print(): void }
    w.document.write('<p>1</p>')
    w.document.close()
    w.print()
    w.document.write('<p>2</p>')
    await new Promise((r) => setTimeout(r, 0))
    expect(t.calls.some((c) => c.url === '/desktop/print')).toBe(false)
    expect(t.toasts).toEqual([])
    expect(t.runtime.printDispatcher?.currentId).toBeUndefined()
  })

  it('keeps the print callback fixed on the window', async () => {
    const t = await setup()
    const descriptor = Object.getOwnPropertyDescriptor(t.win, '__corvaneNativePrint')!
    expect(descriptor.writable).toBe(false)
    expect(descriptor.configurable).toBe(false)
    expect(() => {
      'use strict'
      ;(t.win as unknown as Record<string, unknown>).__corvaneNativePrint = () => {}
    }).toThrow()
  })
})
