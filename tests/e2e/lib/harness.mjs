// Starts the platform simulator, the real desktop program in browser mode and
// Debian's Chromium pointed at the program's local origin.
import { spawn, execFileSync } from 'node:child_process'
import { mkdtempSync, mkdirSync, existsSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, resolve, dirname } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..')
export const programPath = join(root, 'build/bin/corvane-enterprise')
export const simulatorPath = join(root, 'tools/platform-sim/dist/main.js')
export const artifactsDir = join(root, 'tests/e2e/artifacts')
export const localOrigin = 'http://corvane.localhost'

// Spawns a process and resolves with it once a stdout line matches `ready`.
function spawnUntil(command, args, options, ready, timeoutMs = 20000) {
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
    child.stdout.on('data', (d) => {
      out += d
      const m = out.match(ready)
      if (m) {
        clearTimeout(timer)
        resolvePromise({ child, match: m, stderr: () => err })
      }
    })
    child.on('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`${command} exited with ${code} before it was ready\nstdout: ${out}\nstderr: ${err}`))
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

export async function startSimulator() {
  if (!existsSync(simulatorPath)) throw new Error(`missing ${simulatorPath}: run scripts/build.sh`)
  const { child, match } = await spawnUntil('node', [simulatorPath], { env: { ...process.env, PORT: '0' } },
    /platform-sim: listening (http:\/\/127\.0\.0\.1:(\d+))/)
  const url = match[1]
  return {
    url,
    port: Number(match[2]),
    async control(path, body) {
      const res = await fetch(`${url}/__sim/${path}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
      if (!res.ok) throw new Error(`simulator control ${path}: ${res.status}`)
      const text = await res.text()
      return text ? JSON.parse(text) : null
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

export async function startClient({ server, configHome } = {}) {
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
  }
  const launch = () => spawnUntil(programPath, [], { env }, /corvane: ready http:\/\/127\.0\.0\.1:(\d+)\n/)
  let started = await launch()
  if (server) {
    await stopChild(started.child)
    seedServer(configHome, server)
    started = await launch()
  }
  const { child, match } = started
  return {
    child,
    port: Number(match[1]),
    dir,
    configHome,
    dataDir: join(configHome, 'corvaneop/enterprise'),
    saveDir,
    openLog,
    openedUrls: () => (existsSync(openLog) ? readFileSync(openLog, 'utf8').split('\n').filter(Boolean) : []),
    stop: (signal) => stopChild(child, signal),
    stderr: started.stderr,
  }
}

export async function launchBrowser(client) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      `--host-resolver-rules=MAP corvane.localhost 127.0.0.1:${client.port}`,
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  })
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, locale: 'zh-CN' })
  const page = await context.newPage()
  const consoleLog = []
  page.on('console', (m) => consoleLog.push(`[${m.type()}] ${m.text()}`))
  page.on('pageerror', (e) => consoleLog.push(`[pageerror] ${e.message}`))
  return { browser, context, page, consoleLog }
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
