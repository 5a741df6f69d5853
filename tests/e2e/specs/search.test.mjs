// The Ctrl K search finds stations, MNs and devices as well as pages, and opens them.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { startStack, withDiagnostics, loginToHome, notificationsGone } from '../lib/harness.mjs'

let stack
before(async () => { stack = await startStack() })
after(() => stack?.stop())

async function openSearch(page) {
  await notificationsGone(page).catch(() => {})
  await page.keyboard.press('Control+k')
  const dialog = page.locator('.global-search')
  await dialog.waitFor()
  return dialog
}

async function searchFor(page, text) {
  const dialog = await openSearch(page)
  await dialog.locator('input').fill(text)
  return dialog
}

test('Ctrl K finds a station by code, an MN and a device, and opens each', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ops.admin')

    // A station by its code opens the station detail.
    let dialog = await searchFor(s.page, 'st-js-0001')
    const station = dialog.getByRole('option', { name: /^站点 长芦化工园区总排口/ })
    await station.waitFor()
    assert.match(await station.innerText(), /站点\s*长芦化工园区总排口\s*ST-JS-0001/)
    await station.click()
    await s.page.waitForURL((url) => url.hash === '#/station/detail?stationCode=ST-JS-0001')
    await dialog.waitFor({ state: 'hidden' })
    await s.page.locator('.station-detail__title', { hasText: '长芦化工园区总排口' }).waitFor()

    // An MN opens its monitoring data, queried for that MN; Enter picks the highlighted hit.
    dialog = await searchFor(s.page, '32011600000001')
    const mn = dialog.getByRole('option').filter({ hasText: 'MN' }).filter({ hasText: '32011600000001' })
    await mn.waitFor()
    assert.match(await dialog.getByRole('option').first().innerText(), /^MN\s*32011600000001/)
    assert.equal(await dialog.getByRole('option').first().getAttribute('aria-selected'), 'true')
    await s.page.keyboard.press('ArrowDown')
    await s.page.keyboard.press('ArrowUp')
    await s.page.keyboard.press('Enter')
    await s.page.waitForURL((url) => url.hash === '#/hj212/history?mnNumber=32011600000001')
    await dialog.waitFor({ state: 'hidden' })
    await s.page.locator('.hj212-data-table').getByText('化学需氧量（COD） · mg/L').waitFor()

    // A device, found by the server's keyword search, opens the device detail.
    dialog = await searchFor(s.page, 'DEV-00001')
    const device = dialog.getByRole('option').filter({ hasText: '设备' }).filter({ hasText: 'DEV-00001' })
    await device.waitFor()
    await device.click()
    await dialog.waitFor({ state: 'hidden' })
    await s.page.waitForURL((url) => url.hash.startsWith('#/station/device/detail?') && url.hash.includes('deviceCode=DEV-00001'))

    // The history remembers what was opened, with its kind.
    dialog = await openSearch(s.page)
    const history = await dialog.locator('.global-search__history').innerText()
    assert.match(history, /设备 · /)
    assert.match(history, /MN · 32011600000001/)
    assert.match(history, /站点 · 长芦化工园区总排口/)
  })
})

test('the search offers only what the user may see', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    // This user's stations are in Zhejiang: a Jiangsu station is not found.
    await loginToHome(s.page, 'zj.ops')
    const dialog = await searchFor(s.page, '长芦化工')
    await dialog.getByText('没有匹配的页面、站点、MN 或设备').waitFor()
    await dialog.locator('input').fill('洪合')
    await dialog.getByRole('option').filter({ hasText: '洪合印染园区总排口' }).first().waitFor()
  })
})
