import { randomBytes, timingSafeEqual } from "node:crypto";
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { contentDisposition, cookiePairs, serveBytes } from "../core/files.js";
import { pageOf, pageRequest, readMultipart, sendJson } from "../core/http.js";
import { Router } from "../core/router.js";
import { hexId, type KnowledgeFile, type KnowledgeResource, type Topic } from "../seed/data.js";
import { HANDLED, Reply, type Ctx, type Principal, type Sim } from "../sim.js";

const HEX32 = /^[0-9a-f]{32}$/;
const COOKIE_PREFIX = "kb_preview_v2_";
const UPLOAD_TYPES: Record<string, string> = { ".pdf": "application/pdf", ".mp4": "video/mp4", ".webm": "video/webm", ".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg" };
const MAX_ATTACHMENTS = 20;

function fileView(f: KnowledgeFile) {
  return { id: f.id, name: f.name, mime: f.mime, size: f.data.length, processingState: f.processingState, processingError: f.processingState === "failed" ? "转码失败" : null, indexState: f.indexState, retainedForReview: f.retainedForReview, createdAt: new Date(f.createdAt).toISOString() };
}

function reviewRequired(sim: Sim, r: KnowledgeResource): boolean {
  return r.kind === "repair_video" || !!r.externalUrl || !!r.sourceUrl || r.originType === "repost" || r.attachmentIds.some((id) => sim.data.files.find((f) => f.id === id)?.mime.startsWith("video/"));
}

function resourceView(sim: Sim, r: KnowledgeResource, full = false) {
  const files = r.attachmentIds.map((id) => sim.data.files.find((f) => f.id === id)).filter((f): f is KnowledgeFile => !!f);
  const manufacturer = sim.data.manufacturers.find((m) => m.id === r.manufacturerId);
  const base: Record<string, unknown> = {
    id: r.id, title: r.title, kind: r.kind, deviceModel: r.deviceModel, summary: r.summary, tags: r.tags, manufacturerId: r.manufacturerId,
    manufacturerName: manufacturer?.name ?? null, originType: r.originType, sourceAuthor: r.sourceAuthor, sourceUrl: r.sourceUrl, externalUrl: r.externalUrl,
    sourceConfirmed: r.sourceConfirmed, reprintPolicy: r.reprintPolicy, status: r.status, version: r.version, authorName: r.authorName,
    playCount: r.playCount, updatedAt: r.updatedAt, reviewRequired: reviewRequired(sim, r),
    attachments: files.map(fileView),
    review: { canSubmit: r.status === "draft" || r.status === "rejected", canWithdraw: r.status === "pending_review" },
  };
  if (full) {
    base.content = r.content;
    base.reviewHistory = r.reviewHistory;
  }
  return base;
}

function topicView(t: Topic, canReview: boolean) {
  return { id: t.id, title: t.title, deviceModel: t.deviceModel, content: t.content, status: t.status, locked: t.locked, version: t.version, authorName: t.authorName, createTime: t.createTime, replyCount: t.replies.filter((r) => r.status === "published").length, canReview };
}

function resourceOr404(sim: Sim, id: string): KnowledgeResource {
  return sim.data.resources.find((r) => String(r.id) === id) ?? fail("NOT_FOUND", "资料不存在或已删除");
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
  return pageOf(items.map((r) => resourceView(ctx.sim, r)), req);
}

function canManage(p: Principal): boolean {
  return p.user.knowledgeAdmin;
}

function requireAdmin(ctx: Ctx): Principal {
  const p = ctx.auth();
  if (!canManage(p)) fail("ACCESS_DENIED", "仅知识库管理员可执行此操作");
  return p;
}

function prepare(scope: "mine" | "admin") {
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
  serveBytes(ctx.req, ctx.res, file!.data, file!.mime, { "Cache-Control": "private, no-store", "Content-Disposition": contentDisposition("inline", file!.name) });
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

function ownResource(ctx: Ctx, p: Principal): KnowledgeResource {
  const r = resourceOr404(ctx.sim, ctx.params.id);
  if (r.authorUserCode !== p.user.userCode) fail("ACCESS_DENIED", "只能操作本人的资料");
  return r;
}

function checkVersion(r: { version: number }, body: Record<string, unknown>) {
  if (typeof body.version !== "number") fail("BAD_REQUEST", "缺少版本号");
  if (body.version !== r.version) fail("CONFLICT");
}

function applyResourceForm(sim: Sim, r: KnowledgeResource, body: Record<string, unknown>, p: Principal) {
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
  if (!r.title.trim()) fail("VALIDATION_FAILED", "标题不能为空");
  if (body.attachmentIds !== undefined) {
    if (!Array.isArray(body.attachmentIds) || body.attachmentIds.length > MAX_ATTACHMENTS) fail("VALIDATION_FAILED", "附件最多 20 个");
    for (const id of body.attachmentIds as unknown[]) {
      const f = sim.data.files.find((x) => x.id === id);
      if (!f || f.ownerUserCode !== p.user.userCode) fail("VALIDATION_FAILED", "附件不存在或不属于本人");
    }
    r.attachmentIds = body.attachmentIds as string[];
    for (const id of r.attachmentIds) sim.data.files.find((f) => f.id === id)!.resourceId = r.id;
  }
  if (body.status !== undefined) {
    const s = String(body.status);
    if (!["draft", "published", "hidden"].includes(s)) fail("VALIDATION_FAILED", "状态无效");
    if (s === "published" && reviewRequired(sim, r) && !canManage(p)) fail("BUSINESS_RULE_VIOLATION", "该资料需审核通过后才能公开");
    r.status = s as KnowledgeResource["status"];
  }
  r.version += 1;
  r.updatedAt = beijingText(sim.clock.now());
  r.reviewHistory.push({ action: "edited", actor: p.user.realName, time: r.updatedAt, version: r.version, reason: "" });
}

export function registerKnowledge(r: Router<Ctx>): void {
  const K = "/knowledge-service";
  r.post(`${K}/mine/files/:fileId/preview`, prepare("mine"));
  r.post(`${K}/admin/files/:fileId/preview`, prepare("admin"));
  r.get(`${K}/preview/files/:fileId/:contextId`, media);
  r.get(`${K}/public/files/:fileId`, publicFile);

  r.get(`${K}/public/resources`, (ctx) => listResources(ctx, (x) => x.status === "published"));
  r.get(`${K}/public/resources/:id`, (ctx) => {
    const res = resourceOr404(ctx.sim, ctx.params.id);
    if (res.status !== "published") fail("NOT_FOUND", "资料不存在或未公开");
    return resourceView(ctx.sim, res, true);
  });
  r.post(`${K}/public/resources/:id/play`, (ctx) => {
    const res = resourceOr404(ctx.sim, ctx.params.id);
    if (res.status !== "published") fail("NOT_FOUND");
    res.playCount += 1;
    return { playCount: res.playCount };
  });
  r.get(`${K}/public/manufacturers`, (ctx) => pageOf(ctx.sim.data.manufacturers.filter((m) => m.status === "published"), pageRequest(ctx.query, 100)));
  r.get(`${K}/public/topics`, (ctx) => {
    const q = (ctx.query.get("q") ?? "").trim();
    const items = ctx.sim.data.topics.filter((t) => t.status === "published" && (!q || t.title.includes(q)));
    return pageOf(items.map((t) => topicView(t, false)), pageRequest(ctx.query, 12));
  });
  r.get(`${K}/public/topics/:id`, (ctx) => {
    const t = ctx.sim.data.topics.find((x) => String(x.id) === ctx.params.id && x.status === "published");
    if (!t) fail("NOT_FOUND", "讨论不存在或未公开");
    return topicView(t!, false);
  });
  r.get(`${K}/public/topics/:id/replies`, (ctx) => {
    const t = ctx.sim.data.topics.find((x) => String(x.id) === ctx.params.id && x.status === "published");
    if (!t) fail("NOT_FOUND", "讨论不存在或未公开");
    const replies = t!.replies.filter((x) => x.status === "published").map((x) => ({ id: x.id, topicId: t!.id, content: x.content, status: x.status, version: x.version, authorName: x.authorName, createTime: x.createTime }));
    return pageOf(replies, pageRequest(ctx.query, 20));
  });

  r.get(`${K}/me`, (ctx) => {
    const p = ctx.auth();
    return { userCode: p.user.userCode, name: p.user.nickname || p.user.realName, canManage: canManage(p) };
  });
  r.get(`${K}/mine/profile`, (ctx) => ({ nickname: ctx.auth().user.nickname }));
  r.put(`${K}/mine/profile`, async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const nick = typeof body.nickname === "string" ? body.nickname.trim() : "";
    if (nick.length < 2 || nick.length > 30) fail("VALIDATION_FAILED", "昵称须为2-30个字符");
    p.user.nickname = nick;
    return { nickname: nick };
  });
  r.get(`${K}/mine/quota`, (ctx) => {
    const p = ctx.auth();
    const mine = ctx.sim.data.files.filter((f) => f.ownerUserCode === p.user.userCode);
    const today = mine.filter((f) => f.createdAt > ctx.sim.clock.now() - 86_400_000);
    return {
      usedBytes: mine.reduce((s, f) => s + f.data.length, 0), maxBytes: 2 * 1073741824,
      dailyFiles: today.length, maxDailyFiles: 50, dailyBytes: today.reduce((s, f) => s + f.data.length, 0), maxDailyBytes: 1073741824,
      pendingProcessing: mine.filter((f) => f.processingState === "queued" || f.processingState === "processing").length,
    };
  });
  r.get(`${K}/mine/resources`, (ctx) => {
    const p = ctx.auth();
    return listResources(ctx, (x) => x.authorUserCode === p.user.userCode);
  });
  r.get(`${K}/mine/resources/:id`, (ctx) => resourceView(ctx.sim, ownResource(ctx, ctx.auth()), true));
  r.post(`${K}/mine/resources`, async (ctx) => {
    const p = ctx.auth();
    const body = await ctx.object();
    const res: KnowledgeResource = {
      id: ctx.sim.nextId(), title: "", kind: "manual", deviceModel: "", summary: "", content: "", tags: "", manufacturerId: null, originType: "unspecified",
      sourceAuthor: "", sourceUrl: "", externalUrl: "", sourceConfirmed: false, reprintPolicy: "permission_required", status: "draft", version: 0,
      authorUserCode: p.user.userCode, authorName: p.user.realName, attachmentIds: [], playCount: 0, reviewHistory: [], updatedAt: "",
    };
    applyResourceForm(ctx.sim, res, body, p);
    ctx.sim.data.resources.push(res);
    return new Reply(resourceView(ctx.sim, res, true), { message: "资料已保存" });
  });
  r.put(`${K}/mine/resources/:id`, async (ctx) => {
    const p = ctx.auth();
    const res = ownResource(ctx, p);
    const body = await ctx.object();
    checkVersion(res, body);
    if (res.status === "pending_review") fail("INVALID_WORKFLOW_STATE", "待审核资料不能编辑，请先撤回审核");
    applyResourceForm(ctx.sim, res, body, p);
    return resourceView(ctx.sim, res, true);
  });
  r.post(`${K}/mine/resources/:id/:action`, async (ctx) => {
    const p = ctx.auth();
    const res = ownResource(ctx, p);
    const body = await ctx.object();
    checkVersion(res, body);
    const action = ctx.params.action;
    const now = beijingText(ctx.sim.clock.now());
    if (action === "submit") {
      if (res.status !== "draft" && res.status !== "rejected") fail("INVALID_WORKFLOW_STATE");
      if (res.attachmentIds.some((id) => ctx.sim.data.files.find((f) => f.id === id)?.processingState !== "ready")) fail("INVALID_WORKFLOW_STATE", "附件处理完成后才能提交审核");
      res.status = "pending_review";
      res.reviewHistory.push({ action: "submitted", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
    } else if (action === "withdraw") {
      if (res.status !== "pending_review") fail("INVALID_WORKFLOW_STATE");
      res.status = "draft";
      res.reviewHistory.push({ action: "withdrawn", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
    } else if (action === "hide") {
      if (res.status !== "published") fail("INVALID_WORKFLOW_STATE");
      res.status = "hidden";
      res.reviewHistory.push({ action: "hidden", actor: p.user.realName, time: now, version: res.version + 1, reason: String(body.reason ?? "") });
    } else {
      fail("NOT_FOUND");
    }
    res.version += 1;
    return resourceView(ctx.sim, res, true);
  });
  r.get(`${K}/mine/topics`, (ctx) => {
    const p = ctx.auth();
    const items = ctx.sim.data.topics.filter((t) => t.authorUserCode === p.user.userCode);
    return pageOf(items.map((t) => topicView(t, false)), pageRequest(ctx.query, 12));
  });
  r.get(`${K}/mine/files`, (ctx) => {
    const p = ctx.auth();
    return pageOf(ctx.sim.data.files.filter((f) => f.ownerUserCode === p.user.userCode).map(fileView), pageRequest(ctx.query, 20));
  });
  r.get(`${K}/mine/file-deletions`, (ctx) => {
    ctx.auth();
    return pageOf([], pageRequest(ctx.query, 20));
  });
  r.post(`${K}/mine/files`, async (ctx) => {
    const p = ctx.auth();
    const form = await readMultipart(ctx.req);
    const file = form.files.find((f) => f.field === "file");
    if (!file || form.files.length !== 1) fail("BAD_REQUEST", "请上传一个文件");
    const ext = (/\.[^.]+$/.exec(file!.filename.toLowerCase()) ?? [""])[0];
    const mime = UPLOAD_TYPES[ext];
    if (!mime) fail("VALIDATION_FAILED", "仅支持 PDF、MP4、WebM、PNG、JPG 文件");
    if (file!.data.length === 0) fail("VALIDATION_FAILED", "文件为空");
    const kf: KnowledgeFile = {
      id: hexId(), name: file!.filename, mime: mime!, data: file!.data, ownerUserCode: p.user.userCode, resourceId: null,
      processingState: mime!.startsWith("video/") || mime === "application/pdf" ? "processing" : "ready",
      indexState: mime === "application/pdf" ? "text_first_200_pages" : null, retainedForReview: false, createdAt: ctx.sim.clock.now(),
    };
    ctx.sim.data.files.push(kf);
    return new Reply(fileView(kf), { message: "上传成功" });
  });
  r.get(`${K}/mine/files/:id/status`, (ctx) => {
    const p = ctx.auth();
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (!f) fail("NOT_FOUND", "文件不存在");
    // Background processing finishes on the first status read after the upload.
    if (f!.processingState === "processing" || f!.processingState === "queued") {
      const was = f!.processingState;
      f!.processingState = was === "queued" ? "processing" : "ready";
    }
    return fileView(f!);
  });
  r.post(`${K}/mine/files/:id/retry`, (ctx) => {
    const p = ctx.auth();
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (!f) fail("NOT_FOUND", "文件不存在");
    if (f!.processingState !== "failed") fail("INVALID_WORKFLOW_STATE");
    f!.processingState = "queued";
    return fileView(f!);
  });
  r.delete(`${K}/mine/files/:id`, (ctx) => {
    const p = ctx.auth();
    const i = ctx.sim.data.files.findIndex((x) => x.id === ctx.params.id && x.ownerUserCode === p.user.userCode);
    if (i < 0) fail("NOT_FOUND", "文件不存在");
    if (ctx.sim.data.files[i].retainedForReview) fail("BUSINESS_RULE_VIOLATION", "审核保留的文件不能删除");
    const [f] = ctx.sim.data.files.splice(i, 1);
    for (const res of ctx.sim.data.resources) res.attachmentIds = res.attachmentIds.filter((id) => id !== f.id);
    return { cleanupPending: false };
  });
  r.get(`${K}/mine/notifications`, (ctx) => {
    ctx.auth();
    return pageOf([], pageRequest(ctx.query, 20));
  });
  r.get(`${K}/mine/notifications/unread`, (ctx) => {
    ctx.auth();
    return { count: 0 };
  });
  r.get(`${K}/mine/bookmarks`, (ctx) => {
    ctx.auth();
    return pageOf([], pageRequest(ctx.query, 20));
  });
  r.get(`${K}/mine/replies`, (ctx) => {
    ctx.auth();
    return pageOf([], pageRequest(ctx.query, 20));
  });
  r.get(`${K}/mine/reports`, (ctx) => {
    ctx.auth();
    return pageOf([], pageRequest(ctx.query, 20));
  });

  r.get(`${K}/admin/resources`, (ctx) => {
    requireAdmin(ctx);
    return listResources(ctx, () => true);
  });
  r.get(`${K}/admin/resources/:id`, (ctx) => {
    requireAdmin(ctx);
    return resourceView(ctx.sim, resourceOr404(ctx.sim, ctx.params.id), true);
  });
  r.get(`${K}/admin/files/:id/status`, (ctx) => {
    requireAdmin(ctx);
    const f = ctx.sim.data.files.find((x) => x.id === ctx.params.id);
    if (!f) fail("NOT_FOUND", "文件不存在");
    return fileView(f!);
  });
  r.post(`${K}/admin/resources/:id/review`, async (ctx) => {
    const p = requireAdmin(ctx);
    const res = resourceOr404(ctx.sim, ctx.params.id);
    const body = await ctx.object();
    checkVersion(res, body);
    if (res.status !== "pending_review") fail("INVALID_WORKFLOW_STATE");
    const now = beijingText(ctx.sim.clock.now());
    if (body.decision === "approve") {
      if (body.confirmed !== true) fail("VALIDATION_FAILED", "请确认审核内容");
      res.status = "published";
      res.reviewHistory.push({ action: "approved", actor: p.user.realName, time: now, version: res.version + 1, reason: "" });
    } else if (body.decision === "reject") {
      const reason = typeof body.reason === "string" ? body.reason.trim() : "";
      if (!reason) fail("VALIDATION_FAILED", "请填写驳回原因");
      res.status = "rejected";
      res.reviewHistory.push({ action: "rejected", actor: p.user.realName, time: now, version: res.version + 1, reason });
    } else {
      fail("BAD_REQUEST", "审核结论无效");
    }
    res.version += 1;
    for (const id of res.attachmentIds) {
      const f = ctx.sim.data.files.find((x) => x.id === id);
      if (f) f.retainedForReview = false;
    }
    return resourceView(ctx.sim, res, true);
  });
  r.get(`${K}/admin/topics`, (ctx) => {
    requireAdmin(ctx);
    const status = ctx.query.get("status");
    return pageOf(ctx.sim.data.topics.filter((t) => !status || t.status === status).map((t) => topicView(t, true)), pageRequest(ctx.query, 20));
  });
  r.get(`${K}/admin/replies`, (ctx) => {
    requireAdmin(ctx);
    const status = ctx.query.get("status");
    const replies = ctx.sim.data.topics.flatMap((t) => t.replies.map((x) => ({ ...x, topicId: t.id, topicTitle: t.title }))).filter((x) => !status || x.status === status);
    return pageOf(replies, pageRequest(ctx.query, 20));
  });
  r.get(`${K}/admin/reports`, (ctx) => {
    requireAdmin(ctx);
    return pageOf([], pageRequest(ctx.query, 20));
  });
  r.get(`${K}/admin/dashboard`, (ctx) => {
    requireAdmin(ctx);
    const d = ctx.sim.data;
    return {
      pendingResources: d.resources.filter((x) => x.status === "pending_review").length,
      pendingTopics: d.topics.filter((t) => t.status === "pending_review").length,
      pendingReplies: d.topics.flatMap((t) => t.replies).filter((x) => x.status === "pending_review").length,
      openReports: 0,
    };
  });
  r.get(`${K}/admin/operations`, (ctx) => {
    requireAdmin(ctx);
    return { freeBytes: 182 * 1073741824, failedFiles: ctx.sim.data.files.filter((f) => f.processingState === "failed").length, backup: { completedAt: new Date(ctx.sim.clock.now() - 6 * 3600_000).toISOString() }, lowDisk: false, backupOverdue: false };
  });
}
