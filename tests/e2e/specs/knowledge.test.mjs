// The device knowledge hub: anonymous browsing, and private previews of an author's own
// resource under review through the preview ticket and the path-bound preview cookie.
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import {
  startStack, withDiagnostics, loginToHome, hashPath, localOrigin, eventually, notificationsGone,
} from '../lib/harness.mjs'

const KB = '/api/knowledge-service'
let stack

before(async () => { stack = await startStack() })
after(() => stack?.stop())

const underReview = (page) => page.getByRole('dialog', { name: '采样管路结垢清洗经验' })

// Opens the engineer's resource under review in their own view and previews its video and image.
async function previewOwnResource(page) {
  await notificationsGone(page).catch(() => {})
  await page.evaluate(() => { location.hash = '#/knowledge?view=mine&resource=3' })
  const dialog = underReview(page)
  await dialog.waitFor()
  await dialog.locator('[data-file-name="采样管路清洗演示.webm"]').getByRole('button', { name: '预览' }).click()
  await dialog.locator('[data-file-name="采样管路清洗步骤.png"]').getByRole('button', { name: '预览' }).click()
  const video = dialog.locator('video[data-preview-file]')
  const image = dialog.locator('img[data-preview-file]')
  await video.waitFor()
  await image.waitFor()
  await eventually(() => image.evaluate((img) => img.complete && img.naturalWidth === 480), { message: 'preview image decoded' })
  return { dialog, video, image }
}

async function playing(video, atLeast = 0.5) {
  await video.evaluate((v) => { v.muted = true; return v.play() })
  await eventually(() => video.evaluate((v, t) => !v.paused && v.currentTime > t, atLeast), { message: `video playing past ${atLeast}s` })
}

const mediaUrl = (el) => el.evaluate((e) => e.getAttribute('src'))

// Status of a GET of a media address from inside the page (the browser adds the cookie).
const fetchStatus = (page, url) => page.evaluate((u) => fetch(u, { headers: { Range: 'bytes=0-15' } }).then((r) => r.status), url)

test('anonymous visitors browse published resources without any personal or administrative call', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    const since = await stack.sim.lastSeq()
    await s.page.goto(`${localOrigin}/#/knowledge`)
    await s.page.getByRole('heading', { name: 'CODmax plus sc 操作手册' }).waitFor()
    await s.page.getByRole('button', { name: '维修视频', exact: true }).click()
    await s.page.waitForURL((u) => u.hash === '#/knowledge?section=repair_video')
    await s.page.getByRole('heading', { name: 'AS950 采样器蠕动泵更换' }).click()
    const dialog = s.page.getByRole('dialog', { name: 'AS950 采样器蠕动泵更换' })
    await dialog.getByText('允许署名转载，请保留原作者、来源链接及视频水印。').waitFor()
    const video = dialog.locator('video')
    await playing(video, 0.3)
    await dialog.getByRole('button', { name: '转载' }).click()
    const text = await dialog.getByRole('textbox', { name: '分享内容' }).inputValue()
    assert.deepEqual(text.split('\n'), [
      'AS950 采样器蠕动泵更换',
      '原作者 / 权利人：哈希售后服务中心',
      '原始来源：https://service.hach.example/as950-pump',
      '资料页面：https://ops.corvane.example/#/knowledge?resource=5',
      '允许署名转载，请保留原作者、来源链接及视频水印。',
    ])
    await s.page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    assert.equal(hashPath(s.page), '/knowledge?section=repair_video')

    // A video submission needs a login first.
    await s.page.getByRole('button', { name: '投稿视频' }).click()
    await s.page.waitForURL((u) => u.hash.startsWith('#/login'))
    assert.equal(new URLSearchParams(hashPath(s.page).split('?')[1]).get('redirect'), '/knowledge')

    const calls = (await stack.sim.requests({ path: `${KB}/*`, since }))
    assert.ok(calls.some((e) => e.path === `${KB}/public/resources` && e.status === 200))
    assert.ok(calls.some((e) => e.path === `${KB}/public/manufacturers` && e.status === 200))
    assert.ok(calls.some((e) => e.path === `${KB}/public/resources/5/play`))
    assert.deepEqual(calls.filter((e) => /^\/api\/knowledge-service\/(mine|admin|me)\b/.test(e.path)).map((e) => e.path), [])
    assert.ok(calls.every((e) => e.headers.authorization === 'absent'))
  })
})

test('the author previews a video and an image under review; a new token renews the preview and keeps the position; logout withdraws it', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    const since = await stack.sim.lastSeq()
    const { dialog, video, image } = await previewOwnResource(s.page)
    await playing(video, 1)
    const firstUrl = await mediaUrl(video)
    assert.match(firstUrl, /^\/api\/knowledge-service\/preview\/files\/[0-9a-f]{32}\/[0-9a-f]{32}$/)

    const prepares = await stack.sim.requests({ path: `${KB}/mine/files/*`, method: 'POST', since })
    assert.equal(prepares.length, 2)
    for (const p of prepares) {
      assert.match(p.path, /\/preview$/)
      assert.equal(p.status, 200)
      assert.equal(p.headers.authorization, 'bearer')
      assert.equal(p.headers.xDesktopPreviewTicket, false, 'the ticket stays with the host')
    }
    const media = await stack.sim.requests({ path: `${KB}/preview/files/*`, since })
    assert.ok(media.length >= 2)
    for (const m of media) {
      assert.equal(m.headers.authorization, 'absent')
      const fileId = m.path.split('/')[5]
      assert.deepEqual(m.headers.cookieNames, [`kb_preview_v2_${fileId}`])
    }
    // A transfer still streaming has no status yet.
    assert.ok(media.some((m) => m.path === firstUrl && (m.status === null || (m.status >= 200 && m.status < 300))))

    // A new access token (the old one expired and was refreshed) withdraws the old grant; the
    // page prepares again and the video goes on from where it was.
    const position = await video.evaluate((v) => v.currentTime)
    const user = (await stack.sim.control('accounts')).accounts.find((a) => a.username === 'engineer')
    await stack.sim.control('tokens/expire', { userCode: user.userCode, kind: 'access' })
    const refreshSince = await stack.sim.lastSeq()
    await dialog.getByRole('button', { name: '刷新' }).click()
    await eventually(async () => (await stack.sim.requests({ path: '/api/auth-service/saas-refresh', since: refreshSince })).some((e) => e.status === 200), { message: 'token refreshed' })
    await eventually(async () => (await mediaUrl(video)) !== firstUrl, { message: 'preview address renewed' })
    await eventually(() => video.evaluate((v, p) => !v.paused && v.currentTime >= p, position), { message: 'video continues from its position' })
    assert.equal(await fetchStatus(s.page, firstUrl), 403, 'the grant of the old token is gone')
    const renewed = await mediaUrl(video)
    assert.equal(await fetchStatus(s.page, renewed), 206)

    // Logging out withdraws every preview grant of the session: the addresses still work
    // after the dialog is closed, and no longer once the user has logged out.
    const imageUrl = await mediaUrl(image)
    await s.page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    assert.equal(await fetchStatus(s.page, renewed), 206)
    assert.equal(await fetchStatus(s.page, imageUrl), 206)
    await s.page.getByRole('button', { name: '退出登录' }).click()
    await s.page.getByRole('dialog').filter({ hasText: '确定要退出登录吗？' }).getByRole('button', { name: '确定' }).click()
    await s.page.waitForURL((u) => u.hash.startsWith('#/login'))
    assert.equal(await fetchStatus(s.page, renewed), 403)
    assert.equal(await fetchStatus(s.page, imageUrl), 403)
  })
})

test("a second page load makes the first page's previews fail", async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    const first = await previewOwnResource(s.page)
    await playing(first.video, 0.5)
    const firstUrl = await mediaUrl(first.video)
    assert.equal(await fetchStatus(s.page, firstUrl), 206)

    const second = await s.context.newPage()
    await second.goto(`${localOrigin}/#/dashboard/console`)
    await second.getByText('陈志远', { exact: true }).first().waitFor()
    const again = await previewOwnResource(second)
    assert.equal(await fetchStatus(second, await mediaUrl(again.video)), 206)

    // The first page's grants are gone, and it cannot authorise a new preview.
    assert.equal(await fetchStatus(s.page, firstUrl), 403)
    await first.dialog.locator('[data-file-name="采样管路清洗步骤.png"]').getByRole('button', { name: '预览' }).click()
    const error = first.dialog.locator('[data-role="preview-error"]').first()
    await error.waitFor()
    assert.match(await error.innerText(), /预览|授权|客户端/)
  })
})

test('an expired grant stops a playing video', async (t) => {
  const short = await startStack({ simEnv: { SIM_PREVIEW_TTL: '6' } })
  t.after(() => short.stop())
  const s = await short.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    const { dialog, video } = await previewOwnResource(s.page)
    const startedAt = Date.now()
    await playing(video, 0.5)
    const url = await mediaUrl(video)
    await dialog.getByText('预览加载失败，请重新授权后重试。').waitFor({ timeout: 45000 })
    assert.ok(Date.now() - startedAt >= 4000, 'not before the grant expired')
    assert.equal(await dialog.locator('video[data-preview-file]').count(), 0)
    assert.equal(await fetchStatus(s.page, url), 403)
    const media = await short.sim.requests({ path: `${KB}/preview/files/*` })
    assert.ok(media.length >= 1)
  })
})

test('a video submission uploads its files one by one, waits for processing and is saved as a draft for review', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'engineer')
    await notificationsGone(s.page).catch(() => {})
    await s.page.evaluate(() => { location.hash = '#/knowledge' })
    const since = await stack.sim.lastSeq()
    await s.page.getByRole('button', { name: '投稿视频' }).click()
    const editor = s.page.getByRole('dialog', { name: '投稿视频 / 资料' })
    await editor.locator('.el-form-item').filter({ hasText: '标题' }).first().locator('input').fill('在线 pH 计电极更换')
    await editor.locator('input[data-role="upload"]').setInputFiles([
      { name: '电极位置.png', mimeType: 'image/png', buffer: Buffer.from('not really a png') },
      { name: '更换过程.webm', mimeType: 'video/webm', buffer: Buffer.alloc(2048, 1) },
    ])
    const videoRow = editor.locator('[data-file-name="更换过程.webm"]')
    await videoRow.waitFor()
    await editor.locator('[data-file-name="电极位置.png"]').getByText('已就绪').waitFor()
    // Background processing is read every 3 seconds until the file is ready.
    await videoRow.getByText('已就绪').waitFor({ timeout: 15000 })
    await editor.getByRole('button', { name: '保存并提交审核' }).waitFor()
    await editor.getByRole('button', { name: '保存', exact: true }).click()
    await s.page.getByText('草稿已保存，提交审核后才能公开').waitFor()
    await editor.waitFor({ state: 'detached' })

    const uploads = await stack.sim.requests({ path: `${KB}/mine/files`, method: 'POST', since })
    assert.equal(uploads.length, 2)
    assert.ok(uploads.every((u) => u.status === 200 && /^multipart\/form-data; boundary=/.test(u.headers.contentType) && u.headers.authorization === 'bearer'))
    const polls = await stack.sim.requests({ path: `${KB}/mine/files/*`, method: 'GET', since })
    assert.ok(polls.filter((p) => p.path.endsWith('/status')).length >= 2)
    const saved = await stack.sim.requests({ path: `${KB}/mine/resources`, method: 'POST', since })
    assert.equal(saved.length, 1)
    assert.equal(saved[0].status, 200)

    await s.page.getByRole('radio', { name: '我的资料' }).click({ force: true })
    const card = s.page.locator('.kb-card').filter({ hasText: '在线 pH 计电极更换' })
    await card.getByText('草稿').waitFor()
  })
})

test('an administrator previews the attachments in the review view and approves with the confirmation box', async (t) => {
  const s = await stack.session(t)
  await withDiagnostics(t, s, async () => {
    await loginToHome(s.page, 'ops.admin')
    await notificationsGone(s.page).catch(() => {})
    const since = await stack.sim.lastSeq()
    await s.page.evaluate(() => { location.hash = '#/knowledge?view=mine&resource=3' })
    const dialog = underReview(s.page)
    await dialog.waitFor()
    await dialog.locator('[data-file-name="采样管路清洗步骤.png"]').getByRole('button', { name: '预览' }).click()
    const image = dialog.locator('img[data-preview-file]')
    await eventually(() => image.evaluate((img) => img.complete && img.naturalWidth === 480), { message: 'preview image decoded' })
    const [prepare] = await stack.sim.requests({ path: `${KB}/admin/files/*`, method: 'POST', since })
    assert.equal(prepare.status, 200)
    assert.equal(prepare.headers.authorization, 'bearer')

    const approve = dialog.getByRole('button', { name: '审核通过并公开' })
    assert.equal(await approve.isDisabled(), true, 'needs the confirmation box')
    await dialog.getByText('已核对附件、来源与转载授权').click()
    await approve.click()
    await s.page.getByText('审核状态已更新').waitFor()
    await dialog.locator('[data-role="status"]').getByText('已公开').waitFor()
    const [review] = await stack.sim.requests({ path: `${KB}/admin/resources/3/review`, since })
    assert.equal(review.status, 200)
    assert.equal((await stack.sim.requests({ path: `${KB}/mine/*`, since })).filter((e) => e.path.includes('/preview')).length, 0)
  })
})
