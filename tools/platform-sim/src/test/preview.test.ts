import assert from "node:assert/strict";
import { test } from "node:test";
import type { Client } from "./helpers.js";
import { withSim } from "./helpers.js";

async function engineerFile(c: Client, token: string): Promise<string> {
  const list = await c.call("GET", "/api/knowledge-service/mine/files?page=0&size=20", { token });
  assert.equal(list.status, 200);
  const f = list.body.data.content.find((x: any) => x.mime === "application/pdf");
  assert.ok(f, "seeded private PDF");
  return f.id;
}

function parseSetCookie(value: string) {
  const [pair, ...attrs] = value.split(";");
  const eq = pair.indexOf("=");
  return {
    name: pair.slice(0, eq),
    value: pair.slice(eq + 1),
    attrs: attrs.map((a) => {
      const t = a.trim();
      const i = t.indexOf("=");
      return i < 0 ? { key: t.toLowerCase(), raw: t, value: undefined } : { key: t.slice(0, i).toLowerCase(), raw: t, value: t.slice(i + 1) };
    }),
  };
}

test("prepare answers a strict envelope and exactly one path-bound preview cookie", () =>
  withSim({}, async (c) => {
    const { accessToken } = await c.login("engineer");
    const fileId = await engineerFile(c, accessToken);
    const a = await c.call("POST", `/api/knowledge-service/mine/files/${fileId}/preview`, { token: accessToken });
    assert.equal(a.status, 200);
    assert.match(a.headers.get("content-type")!, /^application\/json/);
    assert.deepEqual(Object.keys(a.body).sort(), ["code", "data", "message", "success", "timestamp"]);
    assert.equal(a.body.code, 200);
    assert.equal(a.body.success, true);
    assert.ok(Number.isInteger(a.body.timestamp));
    assert.deepEqual(Object.keys(a.body.data).sort(), ["expiresAt", "path"]);
    assert.match(a.body.data.path, new RegExp(`^/knowledge-service/preview/files/${fileId}/[0-9a-f]{32}$`));
    assert.match(a.body.data.expiresAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);

    const cookies = a.headers.getSetCookie();
    assert.equal(cookies.length, 1);
    const ck = parseSetCookie(cookies[0]);
    assert.equal(ck.name, `kb_preview_v2_${fileId}`);
    assert.equal(ck.name.length, 46);
    assert.ok(ck.value.length > 0);
    const keys = ck.attrs.map((x) => x.key);
    assert.deepEqual([...keys].sort(), ["expires", "httponly", "max-age", "path", "samesite", "secure"]);
    const attr = (k: string) => ck.attrs.find((x) => x.key === k)!;
    assert.equal(attr("path").value, `/api${a.body.data.path}`);
    assert.equal(attr("secure").raw, "Secure");
    assert.equal(attr("httponly").raw, "HttpOnly");
    assert.equal(attr("samesite").value, "Strict");
    const maxAge = Number(attr("max-age").value);
    assert.ok(maxAge >= 1 && maxAge <= 600);
    assert.ok(!Number.isNaN(Date.parse(attr("expires").value!)));
    assert.equal(Date.parse(a.body.data.expiresAt), Date.parse(attr("expires").value!));
  }));

test("media is served only with its one cookie, in ranges, until expiry or logout", () =>
  withSim({ previewTtlSec: 120 }, async (c) => {
    const s = await c.login("engineer");
    const fileId = await engineerFile(c, s.accessToken);
    const prep = await c.call("POST", `/api/knowledge-service/mine/files/${fileId}/preview`, { token: s.accessToken });
    const media = `/api${prep.body.data.path}`;
    const cookie = prep.headers.getSetCookie()[0].split(";")[0];

    const full = await c.call("GET", media, { headers: { Cookie: cookie } });
    assert.equal(full.status, 200);
    assert.equal(full.headers.get("content-type"), "application/pdf");
    assert.equal(full.raw.subarray(0, 5).toString(), "%PDF-");
    const part = await c.call("GET", media, { headers: { Cookie: cookie, Range: "bytes=0-9" } });
    assert.equal(part.status, 206);
    assert.equal(part.headers.get("content-range"), `bytes 0-9/${full.raw.length}`);
    assert.deepEqual(part.raw, full.raw.subarray(0, 10));
    const tail = await c.call("GET", media, { headers: { Cookie: cookie, Range: "bytes=-4" } });
    assert.deepEqual(tail.raw, full.raw.subarray(full.raw.length - 4));
    const beyond = await c.call("GET", media, { headers: { Cookie: cookie, Range: `bytes=${full.raw.length}-` } });
    assert.equal(beyond.status, 416);
    const head = await c.call("HEAD", media, { headers: { Cookie: cookie } });
    assert.equal(head.status, 200);
    assert.equal(head.raw.length, 0);

    const otherCtx = media.replace(/[0-9a-f]{32}$/, "0".repeat(32));
    const [name] = cookie.split("=");
    const refused: [string, Record<string, string>, string][] = [
      ["no cookie", {}, media],
      ["wrong value", { Cookie: `${name}=forged` }, media],
      ["doubled", { Cookie: `${cookie}; ${cookie}` }, media],
      ["other context", { Cookie: cookie }, otherCtx],
      ["bearer only", { Authorization: `Bearer ${s.accessToken}` }, media],
    ];
    for (const [label, headers, path] of refused) {
      const a = await c.call("GET", path, { headers });
      assert.equal(a.status, 403, label);
      assert.equal(a.body.errorCode, "ACCESS_DENIED", label);
    }

    await c.control("POST", "/clock/advance", { seconds: 121 });
    assert.equal((await c.call("GET", media, { headers: { Cookie: cookie } })).status, 403);

    const again = await c.call("POST", `/api/knowledge-service/mine/files/${fileId}/preview`, { token: (await c.login("engineer")).accessToken });
    const c2 = again.headers.getSetCookie()[0].split(";")[0];
    const m2 = `/api${again.body.data.path}`;
    assert.equal((await c.call("GET", m2, { headers: { Cookie: c2 } })).status, 200);
  }));

test("preview grants end with the session", () =>
  withSim({}, async (c) => {
    const s = await c.login("engineer");
    const fileId = await engineerFile(c, s.accessToken);
    const prep = await c.call("POST", `/api/knowledge-service/mine/files/${fileId}/preview`, { token: s.accessToken });
    const cookie = prep.headers.getSetCookie()[0].split(";")[0];
    await c.call("POST", "/api/auth-service/saas-logout", { token: s.accessToken });
    assert.equal((await c.call("GET", `/api${prep.body.data.path}`, { headers: { Cookie: cookie } })).status, 403);
  }));

test("prepare scopes: own files only under mine, administrators only under admin", () =>
  withSim({}, async (c) => {
    const eng = await c.login("engineer");
    const fileId = await engineerFile(c, eng.accessToken);
    const viewer = await c.login("viewer");
    const admin = await c.login("ops.admin");
    const prep = (scope: string, token: string, id = fileId) => c.call("POST", `/api/knowledge-service/${scope}/files/${id}/preview`, { token });
    assert.equal((await prep("mine", viewer.accessToken)).status, 403);
    assert.equal((await prep("admin", eng.accessToken)).status, 403);
    const byAdmin = await prep("admin", admin.accessToken);
    assert.equal(byAdmin.status, 200);
    assert.equal(byAdmin.headers.getSetCookie().length, 1);
    assert.equal((await prep("mine", eng.accessToken, "f".repeat(32))).status, 404);
    assert.equal((await prep("mine", "")).status, 401);
    const wrongMethod = await c.call("GET", `/api/knowledge-service/mine/files/${fileId}/preview`, { token: eng.accessToken });
    assert.equal(wrongMethod.status, 405);
    assert.equal(wrongMethod.body.errorCode, "METHOD_NOT_ALLOWED");
    const refused = await prep("mine", viewer.accessToken);
    assert.equal(refused.headers.getSetCookie().length, 0);
  }));
