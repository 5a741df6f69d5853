import assert from "node:assert/strict";
import { request as httpRequest } from "node:http";
import { test } from "node:test";
import type { Client } from "./helpers.js";
import { withSim } from "./helpers.js";

const KB = "/api/knowledge-service";

async function ok(c: Client, method: string, path: string, opts: Parameters<Client["call"]>[2] = {}) {
  const a = await c.call(method, KB + path, opts);
  assert.equal(a.status, 200, `${method} ${path}: ${JSON.stringify(a.body)}`);
  return a.body.data;
}

function uploadBody(name: string, bytes: Buffer) {
  const boundary = "----kbtest";
  const raw = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: application/octet-stream\r\n\r\n`),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  return { raw, type: `multipart/form-data; boundary=${boundary}` };
}

async function upload(c: Client, token: string, name: string, bytes = Buffer.from("data")) {
  const { raw, type } = uploadBody(name, bytes);
  const res = await fetch(c.sim.url + KB + "/mine/files", { method: "POST", headers: { "X-App-Client": "BUSINESS", Authorization: `Bearer ${token}`, "Content-Type": type }, body: raw });
  const body = await res.json();
  assert.equal(res.status, 200, JSON.stringify(body));
  return body.data;
}

test("anonymous visitors read published resources, topics and every manufacturer page; private paths need a login", () =>
  withSim({}, async (c) => {
    const list = await ok(c, "GET", "/public/resources?page=0&size=12");
    assert.ok(list.content.length >= 3);
    assert.ok(list.content.every((r: any) => r.status === "published"));
    const videos = await ok(c, "GET", "/public/resources?page=0&size=12&kind=repair_video");
    assert.deepEqual(videos.content.map((r: any) => r.kind), ["repair_video"]);
    const page0 = await ok(c, "GET", "/public/manufacturers?page=0&size=2");
    assert.equal(page0.totalPages, 2);
    const page1 = await ok(c, "GET", "/public/manufacturers?page=1&size=2");
    assert.equal(page0.content.length + page1.content.length, page0.totalElements);
    const topics = await ok(c, "GET", "/public/topics?page=0&size=12");
    assert.ok(topics.content.every((t: any) => t.status === "published"));
    const replies = await ok(c, "GET", `/public/topics/${topics.content[0].id}/replies?page=0&size=20`);
    assert.ok(replies.content.every((r: any) => r.status === "published"));
    for (const path of ["/me", "/mine/resources", "/admin/resources", "/mine/notifications/unread"]) {
      assert.equal((await c.call("GET", KB + path)).status, 401, path);
    }
    assert.equal((await c.call("GET", KB + "/public/resources/3")).status, 404, "under review is not public");
  }));

test("the author's resource under review carries a video that streams in ranges and is cut off when the grant expires", () =>
  withSim({ previewTtlSec: 60 }, async (c) => {
    const { accessToken } = await c.login("engineer");
    const own = await ok(c, "GET", "/mine/resources?page=0&size=12&status=pending_review", { token: accessToken });
    const res = own.content[0];
    assert.equal(res.status, "pending_review");
    const video = res.attachments.find((f: any) => f.mime === "video/webm");
    const image = res.attachments.find((f: any) => f.mime === "image/png");
    assert.ok(video && image);
    const prep = await c.call("POST", `${KB}/mine/files/${video.id}/preview`, { token: accessToken });
    const media = `/api${prep.body.data.path}`;
    const cookie = prep.headers.getSetCookie()[0].split(";")[0];
    const part = await c.call("GET", media, { headers: { Cookie: cookie, Range: "bytes=0-3" } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get("content-type"), "video/webm");
    assert.deepEqual([...part.raw], [0x1a, 0x45, 0xdf, 0xa3]);
    const total = Number(part.headers.get("content-range")!.split("/")[1]);
    assert.ok(total > 4 * 1024 * 1024, "large enough that a browser keeps fetching while it plays");

    // A transfer in progress stops when the grant expires.
    const url = new URL(c.sim.url + media);
    const received = await new Promise<{ bytes: number; length: number; complete: boolean }>((resolve, reject) => {
      const req = httpRequest({ host: url.hostname, port: url.port, path: url.pathname, headers: { Cookie: cookie, "X-App-Client": "BUSINESS" } }, (response) => {
        response.pause();
        let bytes = 0;
        const length = Number(response.headers["content-length"]);
        setTimeout(async () => {
          await c.control("POST", "/clock/advance", { seconds: 61 });
          setTimeout(() => {
            response.on("data", (d: Buffer) => (bytes += d.length));
            response.on("end", () => resolve({ bytes, length, complete: response.complete }));
            response.on("aborted", () => resolve({ bytes, length, complete: false }));
            response.on("error", () => resolve({ bytes, length, complete: false }));
            response.resume();
          }, 600);
        }, 100);
      });
      req.on("error", reject);
      req.end();
    });
    assert.equal(received.length, total);
    assert.equal(received.complete, false);
    assert.ok(received.bytes < total);
    assert.equal((await c.call("GET", media, { headers: { Cookie: cookie, Range: "bytes=0-3" } })).status, 403);
  }));

test("uploads wait for background processing, a failed file can be retried, review-retained files cannot be deleted", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const video = await upload(c, token, "现场.webm");
    assert.equal(video.processingState, "queued");
    const states = [];
    for (let i = 0; i < 3; i++) states.push((await ok(c, "GET", `/mine/files/${video.id}/status`, { token })).processingState);
    assert.deepEqual(states, ["processing", "ready", "ready"]);
    const broken = await upload(c, token, "fail-sample.pdf");
    await ok(c, "GET", `/mine/files/${broken.id}/status`, { token });
    assert.equal((await ok(c, "GET", `/mine/files/${broken.id}/status`, { token })).processingState, "failed");
    assert.equal((await ok(c, "POST", `/mine/files/${broken.id}/retry`, { token })).processingState, "queued");
    const bad = await c.call("POST", KB + "/mine/files", { token, rawBody: "x", headers: { "Content-Type": "text/plain" } });
    assert.equal(bad.status, 400);

    const files = await ok(c, "GET", "/mine/files?page=0&size=20", { token });
    const retained = files.content.find((f: any) => f.retainedForReview);
    assert.equal((await c.call("DELETE", `${KB}/mine/files/${retained.id}`, { token })).body.errorCode, "BUSINESS_RULE_VIOLATION");
    assert.deepEqual(await ok(c, "DELETE", `/mine/files/${video.id}`, { token }), { cleanupPending: false });
    const deletions = await ok(c, "GET", "/mine/file-deletions?page=0&size=20", { token });
    assert.deepEqual(deletions.content.map((d: any) => d.id), [video.id]);
    const quota = await ok(c, "GET", "/mine/quota", { token });
    assert.equal(quota.pendingProcessing, 1);
  }));

test("own submissions need review: no direct publishing, submit, administrator approval with confirmation, author notified", () =>
  withSim({}, async (c) => {
    const { accessToken: eng } = await c.login("engineer");
    const { accessToken: adm } = await c.login("ops.admin");
    const refused = await c.call("POST", KB + "/mine/resources", { token: eng, body: { title: "滤芯更换", kind: "maintenance", status: "published" } });
    assert.equal(refused.body.code, 800);
    assert.equal(refused.body.errorCode, "BUSINESS_RULE_VIOLATION");
    const draft = await ok(c, "POST", "/mine/resources", { token: eng, body: { title: "滤芯更换", kind: "maintenance", status: "draft" } });
    assert.equal(draft.reviewRequired, true);
    const repost = await c.call("POST", KB + "/mine/resources", { token: eng, body: { title: "转载", originType: "repost", sourceAuthor: "王工", sourceUrl: "ftp://x" } });
    assert.equal(repost.status, 422);
    const stale = await c.call("POST", `${KB}/mine/resources/${draft.id}/submit`, { token: eng, body: { version: draft.version - 1 } });
    assert.equal(stale.status, 409);
    const submitted = await ok(c, "POST", `/mine/resources/${draft.id}/submit`, { token: eng, body: { version: draft.version } });
    assert.equal(submitted.status, "pending_review");
    assert.equal((await c.call("PUT", `${KB}/mine/resources/${draft.id}`, { token: eng, body: { version: submitted.version, title: "x" } })).body.errorCode, "INVALID_WORKFLOW_STATE");
    assert.equal((await c.call("POST", `${KB}/mine/resources/${draft.id}/review`, { token: eng, body: { version: submitted.version, decision: "approve", confirmed: true } })).status, 403);

    const before = (await ok(c, "GET", "/mine/notifications/unread", { token: eng })).count;
    const unconfirmed = await c.call("POST", `${KB}/admin/resources/${draft.id}/review`, { token: adm, body: { version: submitted.version, decision: "approve", confirmed: false } });
    assert.equal(unconfirmed.status, 422);
    const approved = await ok(c, "POST", `/admin/resources/${draft.id}/review`, { token: adm, body: { version: submitted.version, decision: "approve", confirmed: true, reason: "" } });
    assert.equal(approved.status, "published");
    assert.deepEqual(approved.reviewHistory.map((h: any) => h.action), ["edited", "submitted", "approved"]);
    assert.equal((await ok(c, "GET", "/mine/notifications/unread", { token: eng })).count, before + 1);
    const notes = await ok(c, "GET", "/mine/notifications?page=0&size=20", { token: eng });
    await ok(c, "POST", `/mine/notifications/${notes.content[0].id}/read`, { token: eng });
    assert.equal((await ok(c, "GET", "/mine/notifications/unread", { token: eng })).count, before);
    assert.equal((await ok(c, "GET", `/public/resources/${draft.id}`)).title, "滤芯更换");
  }));

test("discussions and replies are public only after review; reports are resolved by administrators", () =>
  withSim({}, async (c) => {
    const { accessToken: eng } = await c.login("engineer");
    const { accessToken: adm } = await c.login("ops.admin");
    const topic = await ok(c, "POST", "/topics", { token: eng, body: { title: "流量计零点漂移", deviceModel: "", content: "如何校准？" } });
    assert.equal(topic.status, "pending_review");
    assert.equal((await c.call("GET", `${KB}/public/topics/${topic.id}`)).status, 404);
    const pending = await ok(c, "GET", "/admin/topics?page=0&size=20&status=pending_review", { token: adm });
    assert.ok(pending.content.some((t: any) => t.id === topic.id));
    const rejectNoReason = await c.call("POST", `${KB}/admin/topics/${topic.id}/review`, { token: adm, body: { version: 1, decision: "reject", confirmed: false, reason: " " } });
    assert.equal(rejectNoReason.status, 422);
    await ok(c, "POST", `/admin/topics/${topic.id}/review`, { token: adm, body: { version: 1, decision: "approve", confirmed: true, reason: "" } });
    const reply = await ok(c, "POST", `/topics/${topic.id}/replies`, { token: adm, body: { content: "先检查接地。" } });
    assert.equal((await ok(c, "GET", `/public/topics/${topic.id}/replies?page=0&size=20`)).totalElements, 0);
    await ok(c, "POST", `/admin/replies/${reply.id}/review`, { token: adm, body: { version: 1, decision: "approve", confirmed: true, reason: "" } });
    assert.equal((await ok(c, "GET", `/public/topics/${topic.id}/replies?page=0&size=20`)).totalElements, 1);
    const mineReplies = await ok(c, "GET", "/mine/replies?page=0&size=20", { token: adm });
    assert.ok(mineReplies.content.some((r: any) => r.id === reply.id && r.status === "published"));

    assert.equal((await c.call("POST", KB + "/reports", { token: eng, body: { targetType: "topic", targetId: topic.id, reason: "四个字符" } })).status, 422);
    const report = await ok(c, "POST", "/reports", { token: eng, body: { targetType: "topic", targetId: topic.id, reason: "包含广告联系方式" } });
    assert.equal((await c.call("POST", `${KB}/admin/reports/${report.id}/resolve`, { token: adm, body: { decision: "hide", reason: "短" } })).status, 422);
    await ok(c, "POST", `/admin/reports/${report.id}/resolve`, { token: adm, body: { decision: "hide", reason: "核实为广告内容" } });
    assert.equal((await c.call("GET", `${KB}/public/topics/${topic.id}`)).status, 404);
    const mine = await ok(c, "GET", "/mine/reports?page=0&size=20", { token: eng });
    assert.equal(mine.content[0].status, "resolved");
    assert.match(mine.content[0].resolution, /核实为广告内容/);
    const ops = await ok(c, "GET", "/admin/operations", { token: adm });
    assert.deepEqual(Object.keys(ops).sort(), ["backup", "failedFiles", "freeBytes", "lowDisk", "backupOverdue"].sort());
    assert.equal((await c.call("GET", KB + "/admin/operations", { token: eng })).status, 403);
  }));
