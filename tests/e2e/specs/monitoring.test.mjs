// HJ 212 monitoring pages through the real program: typed data with factor columns,
// the server-side CSV export saved by the host, a quick command answered by the
// station, and an alert acknowledged and resolved.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { startStack, withDiagnostics, loginToHome, notificationsGone, eventually, DEMO_PASSWORD } from '../lib/harness.mjs'

const MN = '32011600000001'
let stack

before(async () => { stack = await startStack() })
after(() => stack?.stop())

async function open(page, hash) {
  await notificationsGone(page).catch(() => {})
  await page.evaluate((h) => { location.hash = h }, hash)
}

// Reads the simulator's state directly, as the given user.
async function simGet(username, path) {
  const headers = { 'content-type': 'application/json', 'x-app-client': 'BUSINESS' }
  const login = await fetch(`${stack.sim.url}/api/auth-service/login`, {
    method: 'POST', headers,
    body: JSON.stringify({ username, password: DEMO_PASSWORD, clientType: 'BUSINESS', clientPlatform: 'DESKTOP', clientVersion: '0.2.118' }),
  }).then((r) => r.json())
  const answer = await fetch(`${stack.sim.url}${path}`, { headers: { ...headers, authorization: `Bearer ${login.data.accessToken}` } }).then((r) => r.json())
  return answer.data
}

const toast = (page, text) => page.locator('.el-message').filter({ hasText: text }).first().waitFor()

test('hourly data of a station shows factor columns with units and flag tags', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await loginToHome(s.page, 'station.manager')
    await open(s.page, `#/hj212/history?mnNumber=${MN}`)
    const table = s.page.locator('.hj212-data-table')
    // The page opens on hourly data of the station named in the address and queries at once.
    await table.getByText('化学需氧量（COD） · mg/L').waitFor()
    const headers = await table.locator('thead').innerText()
    for (const title of ['氨氮（NH3N） · mg/L', 'pH值（PH） · 无量纲', '水温（WT） · 单位未配置', '废水流量（FLOW） · L/s', '平均值', '最大值', '最小值', '标记']) {
      assert.ok(headers.includes(title), `column ${title}`)
    }
    // Total phosphorus is reported in two units within the day.
    assert.ok(headers.includes('总磷（TP） · 单位见数据'))
    assert.match(headers, /排放量（kg）/)
    await table.locator('tbody .hj212-cell__unit', { hasText: 'µg/L' }).first().waitFor()
    await table.locator('tbody .el-tag', { hasText: '正常' }).first().waitFor()
    await s.page.getByText('部分因子元数据存在缺失或冲突；请核对各数值单位。').waitFor()
    await s.page.getByText(/本页 \d+ 条 \/ 共 2[45] 条/).waitFor()

    // Beside the table, the trend of the first factor; its chart code loads with the chart.
    const trend = s.page.locator('.hj212-trend')
    await trend.locator('[data-test="hj212-trend-plot"] canvas').waitFor()
    const factors = await trend.locator('.el-radio-button').allInnerTexts()
    assert.ok(factors.some((f) => f.startsWith('化学需氧量（COD）')), factors.join(' | '))
    await trend.locator('.el-radio-button', { hasText: '氨氮（NH3N）' }).click()
    await trend.locator('.u-legend', { hasText: '氨氮（NH3N）' }).waitFor()

    // Quick ranges of hourly data stop at its longest range of 7 days.
    await s.page.locator('.hj212-query__form .el-date-editor').click()
    const shortcuts = s.page.locator('.el-picker-panel__shortcut:visible')
    await shortcuts.first().waitFor()
    assert.deepEqual(await shortcuts.allInnerTexts(), ['最近 1 小时', '最近 24 小时', '最近 7 天'])
    await shortcuts.filter({ hasText: '最近 7 天' }).click()
    const beforeWeek = await stack.sim.lastSeq()
    await s.page.getByRole('button', { name: '查询' }).click()
    const week = await eventually(async () => (await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since: beforeWeek }))[0])
    const span = new URLSearchParams(week.query)
    const days = (Date.parse(span.get('endTime').replace(' ', 'T')) - Date.parse(span.get('startTime').replace(' ', 'T'))) / 86400000
    assert.equal(days, 7)

    const [query] = await stack.sim.requests({ path: '/api/hj212-service/time-range-data', since })
    assert.equal(query.status, 200)
    const params = new URLSearchParams(query.query)
    assert.equal(params.get('mnNumber'), MN)
    assert.equal(params.get('dataType'), 'HOURLY')
    assert.equal(params.get('page'), '1')
    assert.equal(params.get('pageSize'), '20')
    assert.match(params.get('startTime'), /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)

    // Raw messages of the same MN: framed packets, the password masked.
    await open(s.page, '#/hj212/raw-messages')
    const raw = s.page.locator('.hj212-raw')
    await raw.getByText('原始消息查询').waitFor()
    await raw.locator('tbody tr', { hasText: '2011' }).first().waitFor()
    await raw.getByRole('button', { name: '详情' }).first().click()
    const detail = s.page.getByRole('dialog', { name: '原始消息详情' })
    assert.match(await detail.locator('pre').innerText(), /^##\d{4}QN=\d{17};ST=32;CN=\d{4};PW=\*{6};MN=32011600000001;/)
    // Beside the raw text the frame is read field by field, with its CRC checked.
    const fields = detail.locator('[data-test="raw-frame-fields"]')
    await fields.getByText(/^CRC 校验通过（[0-9A-F]{4}）$/).waitFor()
    const header = await fields.locator('.el-descriptions').innerText()
    assert.match(header, /MN 设备唯一标识\s+32011600000001/)
    assert.match(header, /PW 访问密码\s+\*{6}/)
    const cp = await fields.locator('.el-table').innerText()
    assert.match(cp, /DataTime\s+\d{14}/)
    assert.match(cp, /w01018\s+(Rtd|Avg)/)
  })
})

test('a CSV export is generated on the server and saved through the host', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await open(s.page, `#/hj212/history?mnNumber=${MN}`)
    await s.page.locator('.hj212-data-table').getByText('化学需氧量（COD） · mg/L').waitFor()
    await s.page.getByRole('button', { name: '导出 CSV' }).click()
    const dialog = s.page.getByRole('dialog', { name: 'HJ212 完整数据导出' })
    await dialog.waitFor()
    await dialog.getByRole('button', { name: '生成完整 CSV' }).click()
    await toast(s.page, '导出任务已创建')
    // The list polls every 2 seconds until the job has finished.
    const download = dialog.getByRole('button', { name: '下载 CSV' })
    await download.waitFor({ timeout: 20000 })
    await dialog.getByText('已完成').waitFor()
    const saved = s.page.waitForResponse((r) => r.url().includes('/desktop/save'))
    await download.click()
    const answer = await (await saved).json()
    assert.equal(answer.data.cancelled, false)
    await toast(s.page, '文件已保存')
    const files = readdirSync(stack.client.saveDir)
    assert.deepEqual(files, [answer.data.filename])
    assert.match(answer.data.filename, /^HJ212导出_\d{14}_\d+\.csv$/)
    const text = readFileSync(join(stack.client.saveDir, answer.data.filename), 'utf8')
    assert.ok(text.startsWith('\ufeff来源,MN,'))
    const rows = text.trim().split('\r\n').slice(1)
    assert.ok(rows.length > 20)
    assert.ok(rows.every((r) => r.startsWith(`HOURLY,${MN},ST-JS-0001,`)))
  })
})

test('a quick command is sent and its answer arrives', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ops.admin')
    await open(s.page, '#/hj212/quick-commands')
    await s.page.locator('.hj212-command-card', { hasText: '提取实时数据' }).click()
    await s.page.getByText('不填时间则默认取最近时段').waitFor()
    await s.page.locator('.hj212-commands__stations .el-checkbox', { hasText: '长芦化工园区总排口' }).click()
    await s.page.getByText('选择站点（1/').waitFor()
    await s.page.getByRole('button', { name: '批量执行（1 站点）' }).click()
    const confirm = s.page.getByRole('dialog', { name: '确认下发' })
    await confirm.getByText('确认向 1 个站点下发「提取实时数据」？').waitFor()
    await confirm.getByRole('button', { name: '确定' }).click()
    await toast(s.page, '已向 1 个站点下发指令（0 个离线）')
    const results = s.page.locator('.el-card', { hasText: '执行结果' })
    await results.getByText('成功 1 / 离线 0 / 共 1').waitFor()
    await results.getByText('已下发').waitFor()
    await results.getByText(/^##\d{4}QN=\d{17};ST=32;CN=2011;PW=\*{6};MN=32011600000001;/).waitFor()
    // Polled every 2 seconds: the device accepts, then reports execution with data stored.
    await results.getByText('执行成功，原始监测数据已入库').waitFor({ timeout: 20000 })
    await results.getByText(/1 帧 · 入库 \d+ 条/).waitFor()
    await results.getByRole('button', { name: '查看原报文' }).click()
    await results.locator('.hj212-frames').getByText(/CN=2011/).waitFor()
  })
})

test('an alert is acknowledged with a note and then resolved', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await open(s.page, '#/hj212/alert')
    await s.page.getByText('HJ212 预警与告警').waitFor()
    const row = s.page.locator('.el-table__body tr', { hasText: '化学需氧量超标' })
    await row.getByText('活跃').waitFor()
    await row.getByRole('button', { name: '确认' }).click()
    const dialog = s.page.getByRole('dialog', { name: '确认告警' })
    await dialog.getByRole('textbox').last().fill('已通知现场复核 COD')
    await dialog.getByRole('button', { name: '确认' }).click()
    await row.getByText('已确认待解除').waitFor()

    await row.getByRole('button', { name: '解除' }).click()
    const box = s.page.getByRole('dialog', { name: '确认解除' })
    await box.getByText('请确认已完成排查和处置。解除后将记录当前操作人，并同步关联异常台账。').waitFor()
    await box.getByRole('button', { name: '确认解除' }).click()
    await row.waitFor({ state: 'detached' })

    const stored = await simGet('station.manager', '/api/hj212-service/alerts/records/1')
    assert.equal(stored.status, 'RESOLVED')
    assert.equal(stored.acknowledgeNote, '已通知现场复核 COD')
    assert.equal(stored.lastOperator, '刘佳')
    // The history tab lists it as resolved by the current user.
    await s.page.getByRole('tab', { name: '历史告警' }).click()
    const history = s.page.locator('.el-table__body tr', { hasText: '化学需氧量超标' })
    await history.getByText('已解除').waitFor()
    await history.getByText('刘佳').waitFor()
  })
})

test('an open alert page follows a later link to another tab and to another alert', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'station.manager')
    await open(s.page, '#/hj212/alert?tab=records')
    await s.page.getByText('HJ212 预警与告警').waitFor()
    await s.page.locator('.el-tabs__item.is-active', { hasText: '告警列表' }).waitFor()
    // links from the home console and the notifications only change the query
    await open(s.page, '#/hj212/alert?tab=history')
    await s.page.locator('.el-tabs__item.is-active', { hasText: '历史告警' }).waitFor()
    await open(s.page, '#/hj212/alert?alertId=2')
    const detail = s.page.getByRole('dialog', { name: '告警详情' })
    await detail.getByText('氨氮接近限值').waitFor()
    await eventually(async () => !new URL(s.page.url()).hash.includes('alertId'), { message: 'alertId removed from the address' })
  })
})
