#!/usr/bin/env node
// Page speed of the console as a user feels it: Chromium against the program and the simulator
// (the same stack as the end-to-end tests). Each figure is the time from the user's action until
// the page has settled: the awaited content is shown, no request is in flight and the page has not
// changed for QUIET_MS (the quiet time itself is not counted). Medians over the runs.
//
//   node bench/page-speed.mjs [--runs 5] [--profile-table DIR] [--json FILE]
//
// --profile-table writes a CPU profile (.cpuprofile, open it in the browser's performance panel)
// of switching the HJ 212 table to 50 rows, and prints the functions with the most own time.
import { mkdirSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { execFileSync } from 'node:child_process'
import os from 'node:os'
import { startStack, newSession, openLoginPage, submitLogin, homeShown, notificationsGone, DEMO_NAMES, DEMO_PASSWORD } from '../tests/e2e/lib/harness.mjs'

const args = process.argv.slice(2)
const option = (name, fallback) => {
  const i = args.indexOf(name)
  return i >= 0 ? args[i + 1] : fallback
}
const RUNS = Number(option('--runs', 5))
const PROFILE_DIR = option('--profile-table', '')
const JSON_OUT = option('--json', '')
const QUIET_MS = 300
const USER = 'station.manager'
const MN = '32011600000001'

// Main pages, each with what shows that it has opened.
const PAGES = [
  { name: '监测数据', hash: `#/hj212/history?mnNumber=${MN}`, ready: '.hj212-data-table tbody tr.hj212-dt__row' },
  { name: '原始报文', hash: '#/hj212/raw-messages', ready: '.hj212-raw tbody tr' },
  { name: '告警处理', hash: '#/hj212/alert', ready: '.el-tabs' },
  { name: '站点列表', hash: '#/station/monitoring', ready: '.el-table tbody tr' },
  { name: '消息中心', hash: '#/notifications/center', ready: '.el-table, .el-empty' },
]

// Counts requests in flight and notes the last change of the page (request start or end, DOM change).
function installProbe() {
  const probe = { inflight: 0, last: performance.now() }
  window.__pageSpeed = probe
  const mark = () => { probe.last = performance.now() }
  const start = () => { probe.inflight++; mark() }
  const end = () => { probe.inflight = Math.max(0, probe.inflight - 1); mark() }
  const fetch0 = window.fetch
  window.fetch = function (...a) {
    start()
    return fetch0.apply(this, a).finally(end)
  }
  const send0 = XMLHttpRequest.prototype.send
  XMLHttpRequest.prototype.send = function (...a) {
    start()
    this.addEventListener('loadend', end, { once: true })
    return send0.apply(this, a)
  }
  const observe = () => new MutationObserver(mark).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true })
  if (document.documentElement) observe()
  else document.addEventListener('readystatechange', observe, { once: true })
}

const pageNow = (page) => page.evaluate(() => performance.now())

// Runs the action and returns the milliseconds until the page settled after `ready` showed.
async function settled(page, action, ready, { timeoutMs = 60000 } = {}) {
  const t0 = await pageNow(page)
  await action()
  if (ready) await (typeof ready === 'string' ? page.locator(ready) : ready(page)).first().waitFor({ timeout: timeoutMs })
  const end = Date.now() + timeoutMs
  for (;;) {
    const s = await page.evaluate(() => ({ now: performance.now(), ...window.__pageSpeed, masks: document.querySelectorAll('.el-loading-mask').length }))
    if (s.inflight === 0 && s.masks === 0 && s.now - s.last >= QUIET_MS) return Math.max(0, s.last - t0)
    if (Date.now() > end) throw new Error(`not settled after ${timeoutMs} ms (inflight ${s.inflight}, masks ${s.masks})`)
    await new Promise((r) => setTimeout(r, 50))
  }
}

async function session(stack) {
  const s = await newSession(stack.browser)
  await s.context.addInitScript(installProbe)
  return s
}

async function login(page) {
  await openLoginPage(page)
  const ms = await settled(page, () => submitLogin(page, USER), null)
  await homeShown(page, USER)
  return ms
}

async function loginToSettledHome(page) {
  await openLoginPage(page)
  // the form is filled before the clock starts: the figure is the click on 登录 until home settles
  await page.getByPlaceholder('用户名或手机号').fill(USER)
  await page.getByPlaceholder('密码').fill(DEMO_PASSWORD)
  const slider = page.getByRole('slider', { name: '滑块验证' })
  await slider.focus()
  await slider.press('End')
  await page.getByText('验证成功').waitFor()
  const consent = page.getByRole('checkbox', { name: '我已阅读并同意' })
  if (!(await consent.isChecked())) await page.getByText('我已阅读并同意').click()
  const ms = await settled(page, () => page.getByRole('button', { name: '登录' }).click(), (p) => p.getByText(DEMO_NAMES[USER], { exact: true }))
  await homeShown(page, USER)
  return ms
}

const openHash = (page, hash) => page.evaluate((h) => { location.hash = h }, hash)

async function chooseSelectOption(page, scope, current, option) {
  await scope.locator('.el-select', { hasText: current }).first().click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: option }).first().click()
}

// The typed query on minute data (144 rows a day), ready for the size changes.
async function minuteQuery(page) {
  await openHash(page, `#/hj212/history?mnNumber=${MN}`)
  await page.locator('.hj212-data-table tbody tr.hj212-dt__row').first().waitFor()
  await chooseSelectOption(page, page.locator('.hj212-query__form'), '小时数据', '分钟数据')
}

async function pageSize(page, size) {
  const pager = page.locator('.hj212-query__pager')
  await pager.locator('.el-select').click()
  await page.locator('.el-select-dropdown__item:visible', { hasText: `${size}条/页` }).first().click()
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b)
  const m = s.length >> 1
  return s.length ? (s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2) : NaN
}

async function profileTable(stack, dir) {
  const s = await session(stack)
  try {
    await login(s.page)
    await notificationsGone(s.page).catch(() => {})
    await minuteQuery(s.page)
    await settled(s.page, () => s.page.getByRole('button', { name: '查询' }).click(), '.hj212-data-table tbody tr.hj212-dt__row')
    const cdp = await s.context.newCDPSession(s.page)
    await cdp.send('Profiler.enable')
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 })
    await cdp.send('Profiler.start')
    const ms = await settled(s.page, () => pageSize(s.page, 50), (p) => p.getByText(/本页 50 条/))
    const { profile } = await cdp.send('Profiler.stop')
    mkdirSync(dir, { recursive: true })
    const file = join(dir, `table-50-rows-${Date.now()}.cpuprofile`)
    writeFileSync(file, JSON.stringify(profile))
    // own time per function, from the samples
    const byId = new Map(profile.nodes.map((n) => [n.id, n]))
    const self = new Map()
    const deltas = profile.timeDeltas
    profile.samples.forEach((id, i) => {
      const n = byId.get(id)
      const key = `${n.callFrame.functionName || '(anonymous)'} ${n.callFrame.url.replace(/^.*\//, '')}:${n.callFrame.lineNumber + 1}`
      self.set(key, (self.get(key) ?? 0) + (deltas[i] ?? 0) / 1000)
    })
    const total = [...self.values()].reduce((a, b) => a + b, 0)
    console.log(`\nprofile of the 50-row switch (${ms.toFixed(0)} ms settled): ${file}`)
    for (const [k, v] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
      console.log(`${v.toFixed(1).padStart(8)} ms ${((v / total) * 100).toFixed(1).padStart(5)}%  ${k}`)
    }
  } finally {
    await s.context.close()
  }
}

async function main() {
  const load = () => os.loadavg().map((x) => x.toFixed(2)).join(' ')
  let uptime = ''
  try { uptime = execFileSync('uptime', { encoding: 'utf8' }).trim() } catch { uptime = `load ${load()}` }
  console.log(`page-speed: ${RUNS} runs; ${uptime}`)
  const stack = await startStack()
  const results = {}
  const add = (name, ms) => (results[name] ??= []).push(ms)
  try {
    for (let run = 0; run < RUNS; run++) {
      const s = await session(stack)
      try {
        add('登录到首页稳定', await loginToSettledHome(s.page))
        await notificationsGone(s.page).catch(() => {})
        for (const p of PAGES) {
          add(`首次打开 ${p.name}`, await settled(s.page, () => openHash(s.page, p.hash), p.ready))
          await settled(s.page, () => openHash(s.page, '#/dashboard/console'), null)
          add(`再次打开 ${p.name}`, await settled(s.page, () => openHash(s.page, p.hash), p.ready))
        }
        await minuteQuery(s.page)
        add('HJ 212 查询（分钟数据 20 行）', await settled(s.page, () => s.page.getByRole('button', { name: '查询' }).click(), '.hj212-data-table tbody tr.hj212-dt__row'))
        for (const size of [50, 100, 20]) {
          add(`数据表 ${size} 行`, await settled(s.page, () => pageSize(s.page, size), (p) => p.getByText(new RegExp(`本页 ${size} 条`))))
        }
      } finally {
        await s.context.close()
      }
      process.stdout.write(`run ${run + 1}/${RUNS} done\n`)
    }
    const width = Math.max(...Object.keys(results).map((k) => k.length))
    console.log(`\nmedians (ms), ${RUNS} runs, load at the end: ${load()}`)
    for (const [name, xs] of Object.entries(results)) {
      console.log(`${name.padEnd(width)}  ${median(xs).toFixed(0).padStart(6)}   [${xs.map((x) => x.toFixed(0)).join(', ')}]`)
    }
    if (JSON_OUT) writeFileSync(resolve(JSON_OUT), JSON.stringify({ uptime, runs: RUNS, results }, null, 2))
    if (PROFILE_DIR) await profileTable(stack, resolve(PROFILE_DIR))
  } finally {
    await stack.stop()
  }
}

main().catch((e) => {
  console.error(e)
  process.exit(1)
})
