import { randomBytes, timingSafeEqual } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { contentDisposition, cookiePairs, serveBytes } from "../core/files.js";
import { pageOf, pageRequest, readMultipart, sendJson } from "../core/http.js";
import { Router, type Handler } from "../core/router.js";
import { hexId, type KnowledgeFile, type KnowledgeResource, type Manufacturer, type Topic } from "../seed/data.js";
import { knowledgeExtras, nextKbId, type KnowledgeExtras, type Report } from "../seed/knowledge.js";
import { HANDLED, Reply, type Ctx, type Grant, type Principal, type Sim } from "../sim.js";

const HEX32 = /^[0-9a-f]{32}$/;
const COOKIE_PREFIX = "kb_preview_v2_";
const UPLOAD_TYPES: Record<string, string> = { ".pdf": "application/pdf", ".mp4": "video/mp4", ".webm": "video/webm", ".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg" };
const MAX_ATTACHMENTS = 20;
const MEDIA_CHUNK = 64 * 1024;
const MEDIA_CHECK_MS = 250;

type Scope = "mine" | "admin";

function x(ctx: Ctx): KnowledgeExtras {
  return knowledgeExtras(ctx.sim.data, ctx.sim.clock.now());
}

function nowText(sim: Sim): string {
  return beijingText(sim.clock.now());
}

function fileView(f: KnowledgeFile) {
  return { id: f.id, name: f.name, mime: f.mime, size: f.data.length, processingState: f.processingState, processingError: f.processingState === "failed" ? "转码失败" : null, indexState: f.indexState, retainedForReview: f.retainedForReview };
}

function manufacturerView(m: Manufacturer) {
  return { id: m.id, name: m.name, description: m.description, website: m.website, phone: m.phone, email: m.email, address: m.address, status: m.status, version: m.version };
}

// the reporter and the filing time stay on the server
function reportView(r: Report) {
  return { id: r.id, targetType: r.targetType, targetId: r.targetId, reason: r.reason, status: r.status, resolution: r.resolution };
}

function canManage(p: Principal): boolean {
  return p.user.knowledgeAdmin;
}

function reviewRequired(ctx: Ctx, r: KnowledgeResource): boolean {
  const { sim } = ctx;
  return (
    x(ctx).submissions.has(r.id) ||
    r.kind === "repair_video" || !!r.externalUrl || !!r.sourceUrl || r.originType === "repost" ||
    r.attachmentIds.some((id) => sim.data.files.find((f) => f.id === id)?.mime.startsWith("video/"))
  );
}

function resourceView(ctx: Ctx, r: KnowledgeResource, full = false) {
  const { sim } = ctx;
  const files = r.attachmentIds.map((id) => sim.data.files.find((f) => f.id === id)).filter((f): f is KnowledgeFile => !!f);
  const manufacturer = sim.data.manufacturers.find((m) => m.id === r.manufacturerId);
  const base: Record<string, unknown> = {
    id: r.id, title: r.title, kind: r.kind, deviceModel: r.deviceModel, summary: r.summary, tags: r.tags, manufacturerId: r.manufacturerId,
    manufacturerName: manufacturer?.name ?? null, originType: r.originType, sourceAuthor: r.sourceAuthor, sourceUrl: r.sourceUrl, externalUrl: r.externalUrl,
    sourceConfirmed: r.sourceConfirmed, reprintPolicy: r.reprintPolicy, status: r.status, version: r.version, authorName: r.authorName,
    reviewRequired: reviewRequired(ctx, r),
    attachments: files.map(fileView),
    review: { canSubmit: r.status === "draft" || r.status === "rejected", canWithdraw: r.status === "pending_review" },
  };
  if (full) {
    base.content = r.content;
    base.reviewHistory = r.reviewHistory;
  }
  return base;
}

function topicView(t: Topic, canReview: boolean, viewer?: string) {
  return {
    id: t.id, title: t.title, deviceModel: t.deviceModel, content: t.content, status: t.status, locked: t.locked, version: t.version, authorName: t.authorName,
    createTime: t.createTime, replyCount: t.replies.filter((r) => r.status === "published").length, canReview, mine: viewer !== undefined && t.authorUserCode === viewer,
  };
}

function replyView(t: Topic, r: Topic["replies"][number], viewer?: string) {
  return { id: r.id, topicId: t.id, topicTitle: t.title, content: r.content, status: r.status, reviewReason: r.reviewReason, version: r.version, authorName: r.authorName, createTime: r.createTime, mine: viewer !== undefined && r.authorUserCode === viewer };
}

function resourceOr404(sim: Sim, id: string): KnowledgeResource {
  return sim.data.resources.find((r) => String(r.id) === id) ?? fail("NOT_FOUND", "资料不存在或已删除");
}

function topicOr404(sim: Sim, id: string): Topic {
  return sim.data.topics.find((t) => String(t.id) === id) ?? fail("NOT_FOUND", "讨论不存在或已删除");
}

function replyOr404(sim: Sim, id: string): { topic: Topic; reply: Topic["replies"][number] } {
  for (const topic of sim.data.topics) {
    const reply = topic.replies.find((r) => String(r.id) === id);
    if (reply) return { topic, reply };
  }
  return fail("NOT_FOUND", "回复不存在或已删除");
}

function listResources(ctx: Ctx, filter: (r: KnowledgeResource) => boolean) {
  const req = pageRequest(ctx.query, 12);
  const q = (ctx.query.get("q") ?? "").trim();
  const kind = ctx.query.get("kind");
  const status = ctx.query.get("status");
  const manufacturerId = ctx.query.get("manufacturerId");
  const items = ctx.sim.data.resources
    .filter(filter)
    .filter((r) => !q || r.title.includes(q) || r.deviceModel.includes(q) || r.tags.includes(q))
    .filter((r) => !kind || r.kind === kind)
    .filter((r) => !status || r.status === status)
    .filter((r) => !manufacturerId || String(r.manufacturerId) === manufacturerId);
  return pageOf(items.map((r) => resourceView(ctx, r)), req);
}

function listTopics(ctx: Ctx, filter: (t: Topic) => boolean, canReview: boolean, viewer?: string) {
  const q = (ctx.query.get("q") ?? "").trim();
  const status = ctx.query.get("status");
  const items = ctx.sim.data.topics.filter(filter).filter((t) => (!q || t.title.includes(q) || t.deviceModel.includes(q)) && (!status || t.status === status));
  return pageOf(items.map((t) => topicView(t, canReview, viewer)), pageRequest(ctx.query, 12));
}

function requireAdmin(ctx: Ctx): Principal {
  const p = ctx.auth();
  if (!canManage(p)) fail("ACCESS_DENIED", "仅知识库管理员可执行此操作");
  return p;
}

function notify(ctx: Ctx, userCode: string, title: string, content: string): void {
  x(ctx).notifications.push({ id: nextKbId(), userCode, title, content, read: false, createTime: nowText(ctx.sim) });
}

// ---- the preview pair

function prepare(scope: Scope) {
  return (ctx: Ctx) => {
    const { sim } = ctx;
    const p = ctx.auth();
    const fileId = ctx.params.fileId;
    const file = HEX32.test(fileId) ? sim.data.files.find((f) => f.id === fileId) : undefined;
    if (!file) fail("NOT_FOUND", "附件不存在或已删除");
    if (scope === "mine" && file!.ownerUserCode !== p.user.userCode) fail("ACCESS_DENIED", "只能预览本人上传的附件");
    if (scope === "admin" && !canManage(p)) fail("ACCESS_DENIED", "仅知识库管理员可预览审核附件");
    if (file!.processingState !== "ready") fail("INVALID_WORKFLOW_STATE", "附件尚未处理完成");
    const contextId = hexId();
    const cookieValue = randomBytes(32).toString("base64url");
    // Whole seconds, so that expiresAt and the cookie's Expires name the same instant.
    const expiresAt = (sim.clock.nowSeconds() + sim.previewTtl) * 1000;
    sim.grants.set(contextId, { fileId: file!.id, contextId, cookieValue, expiresAt, sessionId: p.session.sessionId, userCode: p.user.userCode });
    const path = `/knowledge-service/preview/files/${file!.id}/${contextId}`;
    const cookie = [
      `${COOKIE_PREFIX}${file!.id}=${cookieValue}`,
      `Path=/api${path}`,
      `Expires=${new Date(expiresAt).toUTCString()}`,
      `Max-Age=${sim.previewTtl}`,
      "Secure",
      "HttpOnly",
      "SameSite=Strict",
    ].join("; ");
    // The client reads this answer strictly: exactly these members, no arrays.
    sendJson(ctx.res, 200, { code: 200, success: true, message: "预览已授权", data: { path, expiresAt: new Date(expiresAt).toISOString() }, timestamp: sim.clock.now() }, { "Set-Cookie": cookie });
    return HANDLED;
  };
}

function grantLive(sim: Sim, grant: Grant): boolean {
  if (sim.grants.get(grant.contextId) !== grant) return false;
  if (grant.expiresAt <= sim.clock.now()) return false;
  const session = sim.sessions.get(grant.sessionId);
  return !!session && !session.revoked;
}

// Streams the file (or its range) in chunks and stops the moment the grant ends, also in
// the middle of a transfer: a preview is served only while its grant lives.
function streamWhileLive(sim: Sim, req: IncomingMessage, res: ServerResponse, grant: Grant, file: KnowledgeFile): void {
  const head = req.method === "HEAD";
  let chunks: { data: Buffer } = { data: file.data };
  // Headers and range rules as for any file; only the body is written here.
  const fake = {
    writeHead(status: number, headers: Record<string, string | number>) {
      res.writeHead(status, headers);
      return fake;
    },
    end(body?: Buffer) {
      chunks = { data: body ?? Buffer.alloc(0) };
    },
  };
  serveBytes(req, fake as unknown as ServerResponse, file.data, file.mime, { "Cache-Control": "private, no-store", "Content-Disposition": contentDisposition("inline", file.name) });
  const body = head ? Buffer.alloc(0) : chunks.data;
  let offset = 0;
  let done = false;
  const stop = () => {
    if (done) return;
    done = true;
    clearInterval(watch);
    res.destroy();
  };
  const watch = setInterval(() => {
    if (!grantLive(sim, grant)) stop();
  }, MEDIA_CHECK_MS);
  res.on("close", () => {
    done = true;
    clearInterval(watch);
  });
  const pump = () => {
    while (!done) {
      if (!grantLive(sim, grant)) return stop();
      if (offset >= body.length) {
        done = true;
        clearInterval(watch);
        res.end();
        return;
      }
      const part = body.subarray(offset, offset + MEDIA_CHUNK);
      offset += part.length;
      if (!res.write(part)) {
        res.once("drain", pump);
        return;
      }
    }
  };
  pump();
}

function media(ctx: Ctx) {
  const { sim } = ctx;
  const { fileId, contextId } = ctx.params;
  const denied = () => fail("ACCESS_DENIED", "预览凭据无效或已过期，请重新打开附件");
  if (!HEX32.test(fileId) || !HEX32.test(contextId)) fail("NOT_FOUND");
  const cookies = cookiePairs(ctx.req).filter((c) => c.name === COOKIE_PREFIX + fileId);
  if (cookies.length !== 1) denied();
  const grant = sim.grants.get(contextId);
  if (!grant || grant.fileId !== fileId) denied();
  const given = Buffer.from(cookies[0].value);
  const want = Buffer.from(grant!.cookieValue);
  if (given.length !== want.length || !timingSafeEqual(given, want)) denied();
  if (grant!.expiresAt <= sim.clock.now()) {
    sim.grants.delete(contextId);
    denied();
  }
  const session = sim.sessions.get(grant!.sessionId);
  if (!session || session.revoked) denied();
  const file = sim.data.files.find((f) => f.id === fileId);
  if (!file) fail("NOT_FOUND", "附件不存在或已删除");
  streamWhileLive(sim, ctx.req, ctx.res, grant!, file!);
  return HANDLED;
}

function publicFile(ctx: Ctx) {
  const { sim } = ctx;
  const file = sim.data.files.find((f) => f.id === ctx.params.fileId);
  const resource = file && sim.data.resources.find((r) => r.id === file.resourceId);
  if (!file || !resource || resource.status !== "published") fail("NOT_FOUND", "文件不存在或未公开");
  const download = ctx.query.get("download") === "1";
  serveBytes(ctx.req, ctx.res, file!.data, file!.mime, { "Cache-Control": "public, max-age=300", "Content-Disposition": contentDisposition(download ? "attachment" : "inline", file!.name) });
  return HANDLED;
}

// ---- resources

function ownResource(ctx: Ctx, p: Principal): KnowledgeResource {
  const r = resourceOr404(ctx.sim, ctx.params.id);
  if (r.authorUserCode !== p.user.userCode) fail("ACCESS_DENIED", "只能操作本人的资料");
  return r;
}

function checkVersion(r: { version: number }, body: Record<string, unknown>) {
  if (typeof body.version !== "number") fail("BAD_REQUEST", "缺少版本号");
  if (body.version !== r.version) fail("CONFLICT");
}

function applyResourceForm(ctx: Ctx, r: KnowledgeResource, body: Record<string, unknown>, p: Principal, scope: Scope) {
  const { sim } = ctx;
  const str = (k: keyof KnowledgeResource, max = 20000) => {
    const v = body[k as string];
    if (v === undefined) return;
    if (typeof v !== "string" || v.length > max) fail("VALIDATION_FAILED", `字段 ${String(k)} 格式错误`);
    (r as unknown as Record<string, unknown>)[k as string] = v;
  };
  str("title", 200); str("deviceModel", 160); str("summary", 2000); str("content"); str("tags", 500); str("externalUrl", 2000); str("sourceAuthor", 200); str("sourceUrl", 2000);
  if (body.kind !== undefined) {
    if (!["manual", "repair_video", "maintenance", "article"].includes(String(body.kind))) fail("VALIDATION_FAILED", "资料类型无效");
    r.kind = body.kind as KnowledgeResource["kind"];
  }
  if (body.originType !== undefined) {
    if (!["original", "repost", "unspecified"].includes(String(body.originType))) fail("VALIDATION_FAILED", "来源类型无效");
    r.originType = body.originType as KnowledgeResource["originType"];
  }
  if (body.sourceConfirmed !== undefined) r.sourceConfirmed = body.sourceConfirmed === true;
  if (body.reprintPolicy !== undefined) r.reprintPolicy = String(body.reprintPolicy);
  if (body.manufacturerId !== undefined) {
    const m = body.manufacturerId;
    if (m !== null && !sim.data.manufacturers.some((x) => x.id === m)) fail("VALIDATION_FAILED", "厂商不存在");
    r.manufacturerId = m as number | null;
  }
  if (!r.title.trim()) fail("VALIDATION_FAILED", "标题不能为空");
  if (r.originType === "repost" && (!r.sourceAuthor.trim() || !/^https?:\/\/\S+$/.test(r.sourceUrl) || !r.sourceConfirmed)) {
    fail("VALIDATION_FAILED", "转载资料须填写原作者、原始链接，并确认已取得发布授权");
  }
  if (body.attachmentIds !== undefined) {
    if (!Array.isArray(body.attachmentIds) || body.attachmentIds.length > MAX_ATTACHMENTS) fail("VALIDATION_FAILED", "附件最多 20 个");
    for (const id of body.attachmentIds as unknown[]) {
      const f = sim.data.files.find((x) => x.id === id);
      if (!f || (scope === "mine" && f.ownerUserCode !== p.user.userCode)) fail("VALIDATION_FAILED", "附件不存在或不属于本人");
      if (f!.resourceId !== null && f!.resourceId !== r.id) fail("VALIDATION_FAILED", "附件已属于其他资料");
    }
    for (const f of sim.data.files) if (f.resourceId === r.id && !(body.attachmentIds as string[]).includes(f.id) && !f.retainedForReview) f.resourceId = null;
    r.attachmentIds = [...(body.attachmentIds as string[]), ...r.attachmentIds.filter((id) => sim.data.files.find((f) => f.id === id)?.retainedForReview && !(body.attachmentIds as string[]).includes(id))];
    for (const id of r.attachmentIds) sim.data.files.find((f) => f.id === id)!.resourceId = r.id;
  }
  if (scope === "mine" && !canManage(p)) x(ctx).submissions.add(r.id);
  if (body.status !== undefined) {
    const s = String(body.status);
    if (!["draft", "published", "hidden"].includes(s)) fail("VALIDATION_FAILED", "状态无效");
    if (s === "published" && reviewRequired(ctx, r)) fail("BUSINESS_RULE_VIOLATION", "该资料需审核通过后才能公开");
    r.status = s as KnowledgeResource["status"];
  }
  r.version += 1;
  r.updatedAt = nowText(sim);
  r.reviewHistory.push({ action: "edited", actor: p.user.realName, time: r.updatedAt, version: r.version, reason: "" });
}

function newResource(ctx: Ctx, p: Principal): KnowledgeResource {
  return {
    id: ctx.sim.nextId(), title: "", kind: "manual", deviceModel: "", summary: "", content: "", tags: "", manufacturerId: null, originType: "unspecified",
    sourceAuthor: "", sourceUrl: "", externalUrl: "", sourceConfirmed: false, reprintPolicy: "permission_required", status: "draft", version: 0,
    authorUserCode: p.user.userCode, authorName: p.user.realName, attachmentIds: [], playCount: 0, reviewHistory: [], updatedAt: "",
  };
}

function resourceAction(ctx: Ctx, p: Principal, res: KnowledgeResource, action: string, body: Record<string, unknown>, scope: Scope) {
  checkVersion(res, body);
  const now = nowText(ctx.sim);
  const files = () => res.attachmentIds.map((id) => ctx.sim.data.files.find((f) => f.id === id)).filter((f): f is KnowledgeFile => !!f);
  if (action === "submit") {
    if (res.status !== "draft" && res.status !== "rejected") fail("INVALID_WORKFLOW_STATE");
    if (files().some((f) => f.processingState !== "ready")) fail("INVALID_WORKFLOW_STATE", "附件处理完成后才能提交审核");
    res.status = "pending_review";
    for (const f of files()) f.retainedForReview = true;
    res.reviewHistory.push({ action: "submitted", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
  } else if (action === "withdraw") {
    if (res.status !== "pending_review") fail("INVALID_WORKFLOW_STATE");
    res.status = "draft";
    for (const f of files()) f.retainedForReview = false;
    res.reviewHistory.push({ action: "withdrawn", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
  } else if (action === "hide") {
    if (res.status !== "published") fail("INVALID_WORKFLOW_STATE");
    res.status = "hidden";
    res.reviewHistory.push({ action: "hidden", actor: p.user.realName, time: now, version: res.version + 1, reason: String(body.reason ?? "") });
  } else if (action === "review" && scope === "admin") {
    if (res.status !== "pending_review") fail("INVALID_WORKFLOW_STATE");
    if (body.decision === "approve") {
      if (body.confirmed !== true) fail("VALIDATION_FAILED", "请确认审核内容");
      res.status = "published";
      res.reviewHistory.push({ action: "approved", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
      notify(ctx, res.authorUserCode, "资料审核通过", `“${res.title}”已审核通过并公开。`);
    } else if (body.decision === "reject") {
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (!reason) fail("VALIDATION_FAILED", "请填写驳回原因");
      res.status = "rejected";
      res.reviewHistory.push({ action: "rejected", actor: p.user.realName, time: now, version: res.version + 1, reason });
      notify(ctx, res.authorUserCode, "资料审核驳回", `“${res.title}”未通过审核：${reason}`);
    } else {
      fail("BAD_REQUEST", "审核结论无效");
    }
    for (const f of files()) f.retainedForReview = false;
  } else {
    fail("NOT_FOUND");
  }
  res.version += 1;
  res.updatedAt = now;
  return resourceView(ctx, res, true);
}

// ---- files

function upload(scope: Scope) {
  return async (ctx: Ctx) => {
    const p = scope === "admin" ? requireAdmin(ctx) : ctx.auth();
    const form = await readMultipart(ctx.req);
    const file = form.files.find((f) => f.field === "file");
    if (!file || form.files.length !== 1) fail("BAD_REQUEST", "请上传一个文件");
    const ext = (/\.[^.]+$/.exec(file!.filename.toLowerCase()) ?? [""])[0];
    const mime = UPLOAD_TYPES[ext];
    if (!mime) fail("VALIDATION_FAILED", "仅支持 PDF、MP4、WebM、PNG、JPG 文件");
    if (file!.data.length === 0) fail("VALIDATION_FAILED", "文件为空");
    const kf: KnowledgeFile = {
      id: hexId(), name: file!.filename, mime: mime!, data: file!.data, ownerUserCode: p.user.userCode, resourceId: null,
      // Videos (watermark) and PDFs (text index) wait for background processing; images are ready at once.
      processingState: mime!.startsWith("video/") || mime === "application/pdf" ? "queued" : "ready",
      indexState: mime === "application/pdf" ? "text_first_200_pages" : null, retainedForReview: false, createdAt: ctx.sim.clock.now(),
    };
    ctx.sim.data.files.push(kf);
    return new Reply(fileView(kf), { message: "上传成功" });
  };
}

// Background processing advances one step on every status read: queued, processing, then
// ready — or failed for a file whose name asks for it, so that retrying can be shown.
function advance(f: KnowledgeFile): void {
  if (f.processingState === "queued") f.processingState = "processing";
  else if (f.processingState === "processing") f.processingState = /fail|损坏/i.test(f.name) ? "failed" : "ready";
}

// ---- registration

export function registerKnowledge(router: Router<Ctx>): void {
  const K = "/knowledge-service";
  // Every knowledge handler sees the knowledge extras seeded for the current data set.
  const wrap = (h: Handler<Ctx>): Handler<Ctx> => (ctx) => {
    x(ctx);
    return h(ctx);
  };
  const r = {
    get: (p: string, h: Handler<Ctx>) => router.get(K + p, wrap(h)),
    post: (p: string, h: Handler<Ctx>) => router.post(K + p, wrap(h)),
    put: (p: string, h: Handler<Ctx>) => router.put(K + p, wrap(h)),
    delete: (p: string, h: Handler<Ctx>) => router.delete(K + p, wrap(h)),
  };

  r.post("/mine/files/:fileId/preview", prepare("mine"));
  r.post("/admin/files/:fileId/preview", prepare("admin"));
  r.get("/preview/files/:fileId/:contextId", media);
  r.get("/public/files/:fileId", publicFile);

  // -- public
  r.get("/public/resources", (ctx) => listResources(ctx, (x) => x.status === "published"));
  r.get("/public/resources/:id", (ctx) => {
    const res = resourceOr404(ctx.sim, ctx.params.id);
    if (res.status !== "published") fail("NOT_FOUND", "资料不存在或未公开");
    return resourceView(ctx, res, true);
  });
  r.post("/public/resources/:id/play", (ctx) => {
    const res = resourceOr404(ctx.sim, ctx.params.id);
    if (res.status !== "published") fail("NOT_FOUND");
    res.playCount += 1;
    return null;
  });
  r.get("/public/manufacturers", (ctx) => pageOf(ctx.sim.data.manufacturers.filter((m) => m.status === "published").map(manufacturerView), pageRequest(ctx.query, 100)));
  r.get("/public/topics", (ctx) => listTopics(ctx, (t) => t.status === "published", false));
  r.get("/public/topics/:id", (ctx) => {
    const t = topicOr404(ctx.sim, ctx.params.id);
    if (t.status !== "published") fail("NOT_FOUND", "讨论不存在或未公开");
    return topicView(t, false);
  });
  r.get("/public/topics/:id/replies", (ctx) => {
    const t = topicOr404(ctx.sim, ctx.params.id);
    if (t.status !== "published") fail("NOT_FOUND", "讨论不存在或未公开");
    return pageOf(t.replies.filter((x) => x.status === "published").map((x) => replyView(t, x)), pageRequest(ctx.query, 20));
  });

  // -- the user
  r.get("/me", (ctx) => {
    const p = ctx.auth();
    return { name: p.user.nickname || p.user.realName, canManage: canManage(p) };
  });
  r.get("/mine/profile", (ctx) => ({ nickname: ctx.auth().user.nickname }));
  r.put("/mine/profile", async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const nick = typeof body.nickname === "string" ? body.nickname.trim() : "";
    if ([...nick].length < 2 || [...nick].length > 30) fail("VALIDATION_FAILED", "昵称须为2-30个字符");
    p.user.nickname = nick;
    return { nickname: nick };
  });
  r.get("/mine/quota", (ctx) => {
    const p = ctx.auth();
    const mine = ctx.sim.data.files.filter((f) => f.ownerUserCode === p.user.userCode);
    const today = mine.filter((f) => f.createdAt > ctx.sim.clock.now() - 86_400_000);
    return {
      usedBytes: mine.reduce((s, f) => s + f.data.length, 0), maxBytes: 2 * 1073741824,
      dailyFiles: today.length, maxDailyFiles: 50, dailyBytes: today.reduce((s, f) => s + f.data.length, 0), maxDailyBytes: 1073741824,
      pendingProcessing: mine.filter((f) => f.processingState === "queued" || f.processingState === "processing").length,
    };
  });
  r.get("/mine/resources", (ctx) => {
    const p = ctx.auth();
    return listResources(ctx, (x) => x.authorUserCode === p.user.userCode);
  });
  r.get("/mine/resources/:id", (ctx) => resourceView(ctx, ownResource(ctx, ctx.auth()), true));
  r.post("/mine/resources", async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const res = newResource(ctx, p);
    applyResourceForm(ctx, res, body, p, "mine");
    ctx.sim.data.resources.push(res);
    return new Reply(resourceView(ctx, res, true), { message: "资料已保存" });
  });
  r.put("/mine/resources/:id", async (ctx) => {
    const p = ctx.auth();
    const res = ownResource(ctx, p);
    const body = await ctx.object();
    checkVersion(res, body);
    if (res.status === "pending_review") fail("INVALID_WORKFLOW_STATE", "待审核资料不能编辑，请先撤回审核");
    applyResourceForm(ctx, res, body, p, "mine");
    return resourceView(ctx, res, true);
  });
  r.post("/mine/resources/:id/:action", async (ctx) => {
    const p = ctx.auth();
    const res = ownResource(ctx, p);
    const body = await ctx.object();
    if (ctx.params.action === "review") fail("ACCESS_DENIED", "仅知识库管理员可审核");
    return resourceAction(ctx, p, res, ctx.params.action, body, "mine");
  });
  r.get("/mine/topics", (ctx) => {
    const p = ctx.auth();
    return listTopics(ctx, (t) => t.authorUserCode === p.user.userCode, false, p.user.userCode);
  });
  r.put("/mine/topics/:id", async (ctx) => {
    const p = ctx.auth();
    const t = topicOr404(ctx.sim, ctx.params.id);
    if (t.authorUserCode !== p.user.userCode) fail("ACCESS_DENIED", "只能编辑本人的讨论");
    const body = await ctx.object();
    checkVersion(t, body);
    const title = typeof body.title === "string" ? body.title.trim() : t.title;
    const deviceModel = typeof body.deviceModel === "string" ? body.deviceModel.trim() : t.deviceModel;
    const content = typeof body.content === "string" ? body.content.trim() : t.content;
    if (!title || title.length > 200 || deviceModel.length > 160 || !content || content.length > 20000) fail("VALIDATION_FAILED", "讨论内容不符合要求");
    Object.assign(t, { title, deviceModel, content, status: "pending_review", version: t.version + 1 });
    return topicView(t, false, p.user.userCode);
  });
  r.post("/topics", async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const title = typeof body.title === "string" ? body.title.trim() : "";
    const deviceModel = typeof body.deviceModel === "string" ? body.deviceModel.trim() : "";
    const content = typeof body.content === "string" ? body.content.trim() : "";
    if (!title || title.length > 200 || deviceModel.length > 160 || !content || content.length > 20000) fail("VALIDATION_FAILED", "讨论内容不符合要求");
    const t: Topic = { id: nextKbId(), title, deviceModel, content, status: "pending_review", locked: false, version: 1, authorUserCode: p.user.userCode, authorName: p.user.nickname || p.user.realName, createTime: nowText(ctx.sim), replies: [] };
    ctx.sim.data.topics.push(t);
    return new Reply(topicView(t, false, p.user.userCode), { message: "讨论已提交，管理员审核通过后公开" });
  });
  r.delete("/topics/:id", (ctx) => {
    const p = ctx.auth();
    const t = topicOr404(ctx.sim, ctx.params.id);
    if (t.authorUserCode !== p.user.userCode && !canManage(p)) fail("ACCESS_DENIED", "只能删除本人的讨论");
    ctx.sim.data.topics.splice(ctx.sim.data.topics.indexOf(t), 1);
    return null;
  });
  r.post("/topics/:id/replies", async (ctx) => {
    const p = ctx.auth();
    const t = topicOr404(ctx.sim, ctx.params.id);
    if (t.status !== "published") fail("NOT_FOUND", "讨论不存在或未公开");
    if (t.locked) fail("INVALID_WORKFLOW_STATE", "讨论已锁定，不能回复");
    const body = await ctx.object();
    const content = typeof body.content === "string" ? body.content.trim() : "";
    if (!content || content.length > 20000) fail("VALIDATION_FAILED", "回复内容不符合要求");
    const reply = { id: nextKbId(), content, status: "pending_review", reviewReason: "", version: 1, authorUserCode: p.user.userCode, authorName: p.user.nickname || p.user.realName, createTime: nowText(ctx.sim) };
    t.replies.push(reply);
    return new Reply(replyView(t, reply, p.user.userCode), { message: "回复已提交审核" });
  });
  r.delete("/replies/:id", (ctx) => {
    const p = ctx.auth();
    const { topic, reply } = replyOr404(ctx.sim, ctx.params.id);
    if (reply.authorUserCode !== p.user.userCode && !canManage(p)) fail("ACCESS_DENIED", "只能删除本人的回复");
    topic.replies.splice(topic.replies.indexOf(reply), 1);
    return null;
  });
  r.get("/mine/replies", (ctx) => {
    const p = ctx.auth();
    const items = ctx.sim.data.topics.flatMap((t) => t.replies.filter((r) => r.authorUserCode === p.user.userCode).map((r) => replyView(t, r, p.user.userCode)));
    return pageOf(items, pageRequest(ctx.query, 20));
  });

  // -- files
  r.get("/mine/files", (ctx) => {
    const p = ctx.auth();
    return pageOf(ctx.sim.data.files.filter((f) => f.ownerUserCode === p.user.userCode).map(fileView), pageRequest(ctx.query, 20));
  });
  r.get("/mine/file-deletions", (ctx) => {
    const p = ctx.auth();
    const mine = x(ctx).deletions.filter((d) => d.ownerUserCode === p.user.userCode);
    return pageOf(mine.map((d) => ({ id: d.id, name: d.name, cleanupPending: d.cleanupPending, deletedAt: d.deletedAt })), pageRequest(ctx.query, 20));
  });
  r.post("/mine/files", upload("mine"));
  r.post("/admin/files", upload("admin"));
  r.get("/mine/files/:id/status", (ctx) => {
    const p = ctx.auth();
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (!f) fail("NOT_FOUND", "文件不存在");
    advance(f!);
    return fileView(f!);
  });
  r.get("/admin/files/:id/status", (ctx) => {
    requireAdmin(ctx);
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id);
    if (!f) fail("NOT_FOUND", "文件不存在");
    advance(f!);
    return fileView(f!);
  });
  r.post("/mine/files/:id/retry", (ctx) => {
    const p = ctx.auth();
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (!f) fail("NOT_FOUND", "文件不存在");
    if (f!.processingState !== "failed") fail("INVALID_WORKFLOW_STATE");
    f!.processingState = "queued";
    // A retried file is processed normally.
    f!.name = f!.name.replace(/fail|损坏/gi, "");
    return fileView(f!);
  });
  r.delete("/mine/files/:id", (ctx) => {
    const p = ctx.auth();
    const i = ctx.sim.data.files.findIndex((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (i < 0) fail("NOT_FOUND", "文件不存在");
    if (ctx.sim.data.files[i].retainedForReview) fail("BUSINESS_RULE_VIOLATION", "审核保留的文件不能删除");
    const [f] = ctx.sim.data.files.splice(i, 1);
    for (const res of ctx.sim.data.resources) res.attachmentIds = res.attachmentIds.filter((id) => id !== f.id);
    for (const [id, g] of ctx.sim.grants) if (g.fileId === f.id) ctx.sim.grants.delete(id);
    // Large files are cleaned up in the background.
    const cleanupPending = f.data.length > 8 * 1024 * 1024;
    x(ctx).deletions.push({ id: f.id, name: f.name, ownerUserCode: f.ownerUserCode, cleanupPending, deletedAt: nowText(ctx.sim) });
    return { cleanupPending };
  });

  // -- notifications, bookmarks, reports
  r.get("/mine/notifications", (ctx) => {
    const p = ctx.auth();
    const items = x(ctx).notifications
      .filter((n) => n.userCode === p.user.userCode)
      .reverse()
      .map((n) => ({ id: n.id, title: n.title, content: n.content, read: n.read, createTime: n.createTime }));
    return pageOf(items, pageRequest(ctx.query, 20));
  });
  r.get("/mine/notifications/unread", (ctx) => {
    const p = ctx.auth();
    return { count: x(ctx).notifications.filter((n) => n.userCode === p.user.userCode && !n.read).length };
  });
  r.post("/mine/notifications/:id/read", (ctx) => {
    const p = ctx.auth();
    const n = x(ctx).notifications.find((n) => String(n.id) === ctx.params.id && n.userCode === p.user.userCode);
    if (!n) fail("NOT_FOUND", "通知不存在");
    n!.read = true;
    return null;
  });
  const bookmarksOf = (ctx: Ctx, userCode: string) => {
    const map = x(ctx).bookmarks;
    if (!map.has(userCode)) map.set(userCode, []);
    return map.get(userCode)!;
  };
  r.get("/mine/bookmarks", (ctx) => {
    const p = ctx.auth();
    const items = bookmarksOf(ctx, p.user.userCode)
      .map((id) => ctx.sim.data.resources.find((r) => r.id === id))
      .filter((r): r is KnowledgeResource => !!r)
      .map((r) => ({ id: r.id, title: r.title, kind: r.kind, status: r.status }));
    return pageOf(items, pageRequest(ctx.query, 20));
  });
  r.get("/mine/bookmarks/:id", (ctx) => {
    const p = ctx.auth();
    return { bookmarked: bookmarksOf(ctx, p.user.userCode).includes(Number(ctx.params.id)) };
  });
  r.post("/mine/bookmarks/:id", (ctx) => {
    const p = ctx.auth();
    const res = resourceOr404(ctx.sim, ctx.params.id);
    if (res.status !== "published") fail("NOT_FOUND", "资料不存在或未公开");
    const list = bookmarksOf(ctx, p.user.userCode);
    if (!list.includes(res.id)) list.push(res.id);
    return { bookmarked: true };
  });
  r.delete("/mine/bookmarks/:id", (ctx) => {
    const p = ctx.auth();
    const list = bookmarksOf(ctx, p.user.userCode);
    const i = list.indexOf(Number(ctx.params.id));
    if (i >= 0) list.splice(i, 1);
    return { bookmarked: false };
  });
  r.post("/reports", async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const targetType = String(body.targetType);
    if (!["resource", "topic", "reply"].includes(targetType)) fail("VALIDATION_FAILED", "举报对象无效");
    const targetId = Number(body.targetId);
    if (!Number.isSafeInteger(targetId) || targetId <= 0) fail("VALIDATION_FAILED", "举报对象无效");
    if (targetType === "resource") resourceOr404(ctx.sim, String(targetId));
    else if (targetType === "topic") topicOr404(ctx.sim, String(targetId));
    else replyOr404(ctx.sim, String(targetId));
    const reason = typeof body.reason === "string" ? body.reason.trim() : "";
    if ([...reason].length < 5 || [...reason].length > 1000) fail("VALIDATION_FAILED", "举报原因须为5-1000字");
    const report = { id: nextKbId(), targetType: targetType as "resource", targetId, reason, status: "open" as const, resolution: "", reporterUserCode: p.user.userCode, createTime: nowText(ctx.sim) };
    x(ctx).reports.push(report);
    return new Reply(reportView(report), { message: "举报已提交" });
  });
  r.get("/mine/reports", (ctx) => {
    const p = ctx.auth();
    return pageOf(x(ctx).reports.filter((r) => r.reporterUserCode === p.user.userCode).reverse().map(reportView), pageRequest(ctx.query, 20));
  });

  // -- administrators
  r.get("/admin/resources", (ctx) => {
    requireAdmin(ctx);
    return listResources(ctx, () => true);
  });
  r.get("/admin/resources/:id", (ctx) => {
    requireAdmin(ctx);
    return resourceView(ctx, resourceOr404(ctx.sim, ctx.params.id), true);
  });
  r.post("/admin/resources", async (ctx) => {
    const p = requireAdmin(ctx);
    const body = await ctx.object();
    const res = newResource(ctx, p);
    applyResourceForm(ctx, res, body, p, "admin");
    ctx.sim.data.resources.push(res);
    return new Reply(resourceView(ctx, res, true), { message: "资料已保存" });
  });
  r.put("/admin/resources/:id", async (ctx) => {
    const p = requireAdmin(ctx);
    const res = resourceOr404(ctx.sim, ctx.params.id);
    const body = await ctx.object();
    checkVersion(res, body);
    if (res.status === "pending_review") fail("INVALID_WORKFLOW_STATE", "待审核资料不能编辑，请先撤回审核");
    applyResourceForm(ctx, res, body, p, "admin");
    return resourceView(ctx, res, true);
  });
  r.post("/admin/resources/:id/:action", async (ctx) => {
    const p = requireAdmin(ctx);
    const res = resourceOr404(ctx.sim, ctx.params.id);
    const body = await ctx.object();
    return resourceAction(ctx, p, res, ctx.params.action, body, "admin");
  });
  r.get("/admin/topics", (ctx) => {
    const p = requireAdmin(ctx);
    return listTopics(ctx, () => true, true, p.user.userCode);
  });
  r.put("/admin/topics/:id", async (ctx) => {
    requireAdmin(ctx);
    const t = topicOr404(ctx.sim, ctx.params.id);
    const body = await ctx.object();
    checkVersion(t, body);
    if (body.status !== undefined) {
      if (!["pending_review", "published", "hidden", "rejected"].includes(String(body.status))) fail("VALIDATION_FAILED", "状态无效");
      t.status = String(body.status);
    }
    if (body.locked !== undefined) t.locked = body.locked === true;
    t.version += 1;
    return topicView(t, true);
  });
  r.get("/admin/replies", (ctx) => {
    requireAdmin(ctx);
    const status = ctx.query.get("status");
    const replies = ctx.sim.data.topics.flatMap((t) => t.replies.map((x) => replyView(t, x))).filter((x) => !status || x.status === status);
    return pageOf(replies, pageRequest(ctx.query, 20));
  });
  r.put("/admin/replies/:id", async (ctx) => {
    requireAdmin(ctx);
    const { topic, reply } = replyOr404(ctx.sim, ctx.params.id);
    const body = await ctx.object();
    checkVersion(reply, body);
    if (!["pending_review", "published", "hidden", "rejected"].includes(String(body.status))) fail("VALIDATION_FAILED", "状态无效");
    reply.status = String(body.status);
    reply.version += 1;
    return replyView(topic, reply);
  });
  const review = (target: { status: string; version: number; reviewReason?: string }, body: Record<string, unknown>) => {
    checkVersion(target, body);
    if (target.status !== "pending_review") fail("INVALID_WORKFLOW_STATE");
    if (body.decision === "approve") {
      if (body.confirmed !== true) fail("VALIDATION_FAILED", "请确认审核内容");
      target.status = "published";
    } else if (body.decision === "reject") {
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (!reason) fail("VALIDATION_FAILED", "请填写驳回原因");
      target.status = "rejected";
      if ("reviewReason" in target) target.reviewReason = reason;
    } else {
      fail("BAD_REQUEST", "审核结论无效");
    }
    target.version += 1;
  };
  r.post("/admin/topics/:id/review", async (ctx) => {
    requireAdmin(ctx);
    const t = topicOr404(ctx.sim, ctx.params.id);
    review(t, await ctx.object());
    notify(ctx, t.authorUserCode, "讨论审核结果", `“${t.title}”${t.status === "published" ? "已公开" : "未通过审核"}`);
    return topicView(t, true);
  });
  r.post("/admin/replies/:id/review", async (ctx) => {
    requireAdmin(ctx);
    const { topic, reply } = replyOr404(ctx.sim, ctx.params.id);
    review(reply, await ctx.object());
    notify(ctx, reply.authorUserCode, "回复审核结果", `您在“${topic.title}”的回复${reply.status === "published" ? "已公开" : "未通过审核：" + reply.reviewReason}`);
    return replyView(topic, reply);
  });
  r.get("/admin/reports", (ctx) => {
    requireAdmin(ctx);
    const status = ctx.query.get("status");
    return pageOf(x(ctx).reports.filter((r) => !status || r.status === status).map(reportView), pageRequest(ctx.query, 20));
  });
  r.post("/admin/reports/:id/resolve", async (ctx) => {
    requireAdmin(ctx);
    const report = x(ctx).reports.find((r) => String(r.id) === ctx.params.id);
    if (!report) fail("NOT_FOUND", "举报不存在");
    if (report!.status !== "open") fail("INVALID_WORKFLOW_STATE", "举报已处理");
    const body = await ctx.object();
    const reason = typeof body.reason === "string" ? body.reason.trim() : "";
    if ([...reason].length < 5) fail("VALIDATION_FAILED", "处理说明至少5个字");
    if (body.decision === "hide") {
      if (report!.targetType === "resource") {
        const res = ctx.sim.data.resources.find((r) => r.id === report!.targetId);
        if (res && res.status === "published") {
          res.status = "hidden";
          res.version += 1;
          res.reviewHistory.push({ action: "hidden", actor: "管理员", time: nowText(ctx.sim), version: res.version, reason });
        }
      } else if (report!.targetType === "topic") {
        const t = ctx.sim.data.topics.find((t) => t.id === report!.targetId);
        if (t) { t.status = "hidden"; t.version += 1; }
      } else {
        for (const t of ctx.sim.data.topics) for (const rep of t.replies) if (rep.id === report!.targetId) { rep.status = "hidden"; rep.version += 1; }
      }
    } else if (body.decision !== "dismiss") {
      fail("BAD_REQUEST", "处理结论无效");
    }
    report!.status = "resolved";
    report!.resolution = (body.decision === "hide" ? "已下架：" : "不下架：") + reason;
    notify(ctx, report!.reporterUserCode, "举报处理结果", report!.resolution);
    return reportView(report!);
  });
  r.get("/admin/dashboard", (ctx) => {
    requireAdmin(ctx);
    const d = ctx.sim.data;
    return {
      pendingResources: d.resources.filter((x) => x.status === "pending_review").length,
      pendingTopics: d.topics.filter((t) => t.status === "pending_review").length,
      pendingReplies: d.topics.flatMap((t) => t.replies).filter((x) => x.status === "pending_review").length,
      openReports: x(ctx).reports.filter((r) => r.status === "open").length,
    };
  });
  r.get("/admin/operations", (ctx) => {
    requireAdmin(ctx);
    return { freeBytes: 182 * 1073741824, failedFiles: ctx.sim.data.files.filter((f) => f.processingState === "failed").length, backup: { completedAt: new Date(ctx.sim.clock.now() - 6 * 3600_000).toISOString() }, lowDisk: false, backupOverdue: false };
  });
  const manufacturerForm = (m: Manufacturer, body: Record<string, unknown>) => {
    for (const k of ["name", "description", "website", "phone", "email", "address", "status"] as const) {
      const v = body[k];
      if (v === undefined) continue;
      if (typeof v !== "string" || v.length > 2000) fail("VALIDATION_FAILED", `字段 ${k} 格式错误`);
      m[k] = (v as string).trim();
    }
    if (!m.name) fail("VALIDATION_FAILED", "厂商名称不能为空");
    m.version += 1;
  };
  r.post("/admin/manufacturers", async (ctx) => {
    requireAdmin(ctx);
    const m: Manufacturer = { id: nextKbId(), name: "", description: "", website: "", phone: "", email: "", address: "", status: "draft", version: 0 };
    manufacturerForm(m, await ctx.object());
    ctx.sim.data.manufacturers.push(m);
    return manufacturerView(m);
  });
  r.put("/admin/manufacturers/:id", async (ctx) => {
    requireAdmin(ctx);
    const m = ctx.sim.data.manufacturers.find((m) => String(m.id) === ctx.params.id);
    if (!m) fail("NOT_FOUND", "厂商不存在");
    const body = await ctx.object();
    checkVersion(m!, body);
    manufacturerForm(m!, body);
    return manufacturerView(m!);
  });
}
