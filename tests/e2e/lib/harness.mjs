// Starts the platform simulator, the real desktop program in browser mode and
// Debian's Chromium pointed at the program's local origin.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, existsSync, readFileSync, rmSync } from 'node:fs'
import { request as httpRequest } from 'node:http'
import { tmpdir } from 'node:os'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
// CORVANE_PROGRAM and CORVANE_SIM let another build (own console bundle, own simulator output) run the suites.
export const programPath = process.env.CORVANE_PROGRAM ? resolve(process.env.CORVANE_PROGRAM) : join(root, 'build/bin/corvane-enterprise')
export const simulatorPath = process.env.CORVANE_SIM ? resolve(process.env.CORVANE_SIM) : join(root, 'tools/platform-sim/dist/main.js')
export const artifactsDir = join(root, 'tests/e2e/artifacts')
export const localOrigin = 'http://corvane.localhost'
export const DEMO_PASSWORD = 'Corvane@2024'
// Names the console shows for the simulator's demo accounts.
export const DEMO_NAMES = {
  'ops.admin': '周建华', 'ent.admin': '孙立明', engineer: '陈志远', 'station.manager': '刘佳', 'lab.manager': '吴敏',
  'lab.tech': '赵磊', 'qc.inspector': '黄婷', viewer: '郑浩', 'zj.ops': '钱晓东', newcomer: '林一帆',
}

// Spawns a process and resolves with it once a stdout line matches `ready`.
function spawnUntil(command, args, options, ready, timeoutMs = 30000) {
  return new Promise((resolvePromise, reject) => {
    const child = spawn(command, args, { ...options, stdio: ['ignore', 'pipe', 'pipe'] })
    let out = ''
    let err = ''
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      reject(new Error(`${command}: not ready after ${timeoutMs} ms\nstdout: ${out}\nstderr: ${err}`))
    }, timeoutMs)
    child.stdout.setEncoding('utf8')
    child.stderr.setEncoding('utf8')
    child.stderr.on('data', (d) => { err += d })
    let done = false
    child.stdout.on('data', (d) => {
      out += d
      const m = !done && out.match(ready)
      if (m) {
        done = true
        clearTimeout(timer)
        resolvePromise({ child, match: m, stdout: () => out, stderr: () => err })
      }
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      if (!done) reject(new Error(`${command} exited with ${code} before it was ready\nstdout: ${out}\nstderr: ${err}`))
    })
  })
}

function stopChild(child, signal = 'SIGTERM', timeoutMs = 10000) {
  return new Promise((resolvePromise) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolvePromise(child.exitCode)
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs)
    child.once('exit', (code) => { clearTimeout(timer); resolvePromise(code) })
    child.kill(signal)
  })
}

export async function startSimulator(env = {}) {
  if (!existsSync(simulatorPath)) throw new Error(`missing ${simulatorPath}: run scripts/build.sh`)
  const { child, match } = await spawnUntil('node', [simulatorPath], { env: { ...process.env, PORT: '0', ...env } },
    /platform-sim: listening (http:\/\/127\.0\.0\.1:(\d+))/)
  const url = match[1]
  const control = async (path, body, method) => {
    const res = await fetch(`${url}/__sim/${path}`, {
      method: method ?? (body === undefined ? 'GET' : 'POST'),
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    if (!res.ok) throw new Error(`simulator control ${path}: ${res.status} ${text}`)
    return text ? JSON.parse(text) : null
  }
  return {
    url,
    port: Number(match[2]),
    child,
    control,
    // The simulator's request log, optionally narrowed to a path (exact or `prefix*`) and method.
    async requests({ path, method, since } = {}) {
      const q = new URLSearchParams()
      if (path) q.set('path', path)
      if (method) q.set('method', method)
      if (since) q.set('since', String(since))
      const res = await control(`requests${q.size ? `?${q}` : ''}`)
      return res.entries
    },
    async lastSeq() {
      return (await control('requests')).last
    },
    stop: () => stopChild(child),
  }
}

// Writes the saved server into a fresh data directory: the program creates
// its store on a first start, then the setting is stored with sqlite3.
function seedServer(configHome, server) {
  const db = join(configHome, 'corvaneop/enterprise/local.db')
  const sql = `INSERT INTO settings(key, value) VALUES ('server.base', '${server.replace(/'/g, "''")}') ` +
    `ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP;`
  execFileSync('sqlite3', [db, sql])
}

export async function startClient({ server, configHome, env: extraEnv = {} } = {}) {
  if (!existsSync(programPath)) throw new Error(`missing ${programPath}: run scripts/build.sh`)
  const dir = mkdtempSync(join(tmpdir(), 'corvane-e2e-'))
  configHome ??= join(dir, 'config')
  const saveDir = join(dir, 'downloads')
  const openLog = join(dir, 'opened.log')
  mkdirSync(configHome, { recursive: true })
  mkdirSync(saveDir, { recursive: true })
  const env = {
    ...process.env,
    CORVANE_SHELL: 'browser',
    CORVANE_LISTEN: '127.0.0.1:0',
    XDG_CONFIG_HOME: configHome,
    CORVANE_SAVE_TO: saveDir,
    CORVANE_OPEN_URL: `log:${openLog}`,
    ...extraEnv,
  }
  const launch = () => spawnUntil(programPath, [], { env }, /corvane: ready http:\/\/127\.0\.0\.1:(\d+)\n/)
  let started = await launch()
  if (server) {
    await stopChild(started.child)
    seedServer(configHome, server)
    started = await launch()
  }
  const { child, match } = started
  const port = Number(match[1])
  return {
    child,
    port,
    dir,
    configHome,
    dataDir: join(configHome, 'corvaneop/enterprise'),
    saveDir,
    openLog,
    openedUrls: () => (existsSync(openLog) ? readFileSync(openLog, 'utf8').split('\n').filter(Boolean) : []),
    // One request to the local origin from outside the page (as the web engine would send it).
    raw: (options) => rawRequest(port, options),
    stop: (signal) => stopChild(child, signal),
    stderr: started.stderr,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}

// One HTTP exchange with the program's loopback server. `target` may be absolute-form.
export function rawRequest(port, { method = 'GET', target, headers = {}, body } = {}) {
  return new Promise((resolvePromise, reject) => {
    const req = httpRequest({ host: '127.0.0.1', port, method, path: target, headers: { host: 'corvane.localhost', ...headers } }, (res) => {
      let text = ''
      res.setEncoding('utf8')
      res.on('data', (d) => { text += d })
      res.on('end', () => {
        let json
        try { json = JSON.parse(text) } catch { json = undefined }
        resolvePromise({ status: res.statusCode, headers: res.headers, body: text, json })
      })
    })
    req.on('error', reject)
    req.end(body)
  })
}

function watchPage(page, consoleLog) {
  page.on('console', (m) => consoleLog.push(`[${m.type()}] ${m.text()}`))
  page.on('pageerror', (e) => consoleLog.push(`[pageerror] ${e.message}`))
  page.on('response', (r) => { if (r.status() >= 400) consoleLog.push(`[http ${r.status()}] ${r.request().method()} ${r.url()}`) })
  page.on('requestfailed', (r) => consoleLog.push(`[failed] ${r.method()} ${r.url()} ${r.failure()?.errorText ?? ''}`))
}

export function launchChromium(port) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      `--host-resolver-rules=MAP corvane.localhost 127.0.0.1:${port}`,
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  })
}

// User codes the simulator gives its demo accounts and the accounts that tests register.
const DEMO_USER_CODES = Array.from({ length: 99 }, (_, i) => `U${1001 + i}`)

// A fresh browser context (its own storage) with one page whose console is collected.
// The shell's usage guide, shown once to a new user, is marked as seen unless `tour` is set.
// E2E_TZ (an IANA zone such as Asia/Tokyo) runs the pages in that time zone instead of the machine's.
export const browserTimeZone = process.env.E2E_TZ || undefined

export async function newSession(browser, { tour = false, viewport = { width: 1440, height: 900 } } = {}) {
  const context = await browser.newContext({ viewport, locale: 'zh-CN', timezoneId: browserTimeZone })
  if (!tour) {
    await context.addInitScript((codes) => {
      try {
        const key = 'corvane.BUSINESS:onboarding-seen'
        if (localStorage.getItem(key) === null) localStorage.setItem(key, JSON.stringify(codes))
      } catch {
        // pages without storage (about:blank) have nothing to mark
      }
    }, DEMO_USER_CODES)
  }
  context.setDefaultTimeout(20000)
  const consoleLog = []
  context.on('page', (p) => watchPage(p, consoleLog))
  const page = await context.newPage()
  return { browser, context, page, consoleLog }
}

export async function launchBrowser(client) {
  const browser = await launchChromium(client.port)
  return newSession(browser)
}

// On failure: print the page's console log and save a screenshot.
export async function withDiagnostics(t, session, fn) {
  try {
    await fn()
  } catch (e) {
    mkdirSync(artifactsDir, { recursive: true })
    const shot = join(artifactsDir, `${t.name.replace(/[^\w-]+/g, '_')}.png`)
    await session.page.screenshot({ path: shot, fullPage: true }).catch(() => {})
    console.error(`--- page console (${t.name}) ---\n${session.consoleLog.join('\n')}\n--- screenshot: ${shot}`)
    throw e
  }
}

// A simulator, the program pointed at it (fresh data directory) and Chromium.
// `session(t)` opens a fresh browser context that is closed after test `t`.
export async function startStack({ simEnv, clientEnv } = {}) {
  const stops = []
  const stop = async () => {
    for (const fn of stops.splice(0).reverse()) await fn().catch(() => {})
  }
  try {
    const sim = await startSimulator(simEnv)
    stops.push(() => sim.stop())
    const client = await startClient({ server: sim.url, env: clientEnv })
    stops.push(async () => { await client.stop(); client.remove() })
    const browser = await launchChromium(client.port)
    stops.push(() => browser.close())
    return {
      sim,
      client,
      browser,
      async session(t, options) {
        const s = await newSession(browser, options)
        t.after(() => s.context.close().catch(() => {}))
        return s
      },
      stop,
    }
  } catch (e) {
    await stop()
    throw e
  }
}

// ---- console helpers --------------------------------------------------------

export const hashPath = (page) => new URL(page.url()).hash.replace(/^#/, '')

export async function openLoginPage(page, query = '') {
  await page.goto(`${localOrigin}/#/login${query}`)
  await page.getByPlaceholder('用户名或手机号').waitFor()
}

// Fills the login form and submits it (the slider is completed from the keyboard).
export async function submitLogin(page, username, password = DEMO_PASSWORD) {
  await page.getByPlaceholder('用户名或手机号').fill(username)
  await page.getByPlaceholder('密码').fill(password)
  const slider = page.getByRole('slider', { name: '滑块验证' })
  await slider.focus()
  await slider.press('End')
  await page.getByText('验证成功').waitFor()
  const consent = page.getByRole('checkbox', { name: '我已阅读并同意' })
  if (!(await consent.isChecked())) await page.getByText('我已阅读并同意').click()
  await page.getByRole('button', { name: '登录' }).click()
}

export async function loginToHome(page, username, password = DEMO_PASSWORD) {
  await openLoginPage(page)
  await submitLogin(page, username, password)
  await homeShown(page, username)
}

// The home page is open, with the signed-in user's name in the header.
export async function homeShown(page, username) {
  await page.waitForURL((url) => url.hash === '#/dashboard/console')
  await page.getByText(DEMO_NAMES[username], { exact: true }).first().waitFor()
}

// The console's persisted session values (realm-scoped local storage).
export function storedSession(page) {
  return page.evaluate(() => ({
    token: localStorage.getItem('corvane.BUSINESS:token'),
    refreshToken: localStorage.getItem('corvane.BUSINESS:refreshToken'),
    userInfo: localStorage.getItem('corvane.BUSINESS:userInfo'),
  }))
}

// Polls `probe` until it returns a truthy value (for state outside the page).
export async function eventually(probe, { timeoutMs = 15000, intervalMs = 100, message = 'condition' } = {}) {
  const end = Date.now() + timeoutMs
  let last
  for (;;) {
    last = await probe()
    if (last) return last
    if (Date.now() > end) throw new Error(`timed out waiting for ${message}; last value: ${JSON.stringify(last)}`)
    await new Promise((r) => setTimeout(r, intervalMs))
  }
}

// GET of a desktop endpoint the way the console sends it.
export async function desktopGet(client, path) {
  const res = await client.raw({ target: `/desktop/${path}`, headers: { 'x-desktop-request': '1' } })
  return res.json
}

// Waits until no notification card covers the page's top right corner.
export async function notificationsGone(page) {
  const cards = page.locator('.el-notification')
  for (const close of await page.locator('.el-notification .el-notification__closeBtn').all()) {
    await close.click({ timeout: 2000 }).catch(() => {})
  }
  await cards.first().waitFor({ state: 'detached', timeout: 15000 })
}

// Logs out with the home page's button.
export async function logoutFromHome(page, username) {
  await notificationsGone(page)
  await page.getByText(DEMO_NAMES[username], { exact: true }).first().click()
  await page.getByRole('menuitem', { name: '退出登录' }).click()
  const confirm = page.getByRole('dialog').filter({ hasText: '确定要退出登录吗？' })
  await confirm.getByRole('button', { name: '确定' }).click()
}
