import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

function walk(entries: any[], parent = ""): { path: string; entry: any }[] {
  const out: { path: string; entry: any }[] = [];
  for (const e of entries) {
    const path = e.path.startsWith("/") ? e.path : `${parent}/${e.path}`;
    out.push({ path, entry: e });
    if (e.children) out.push(...walk(e.children, path));
  }
  return out;
}

test("envelope and paging of list calls", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const all = await c.call("GET", "/api/auth-service/notification/user?page=0&size=100", { token });
    const total = all.body.data.totalElements;
    assert.ok(total >= 3);
    const p1 = await c.call("GET", "/api/auth-service/notification/user?page=1&size=2", { token });
    assert.equal(p1.status, 200);
    assert.equal(p1.body.code, 200);
    assert.equal(p1.body.success, true);
    assert.equal(typeof p1.body.message, "string");
    const page = p1.body.data;
    assert.equal(page.number, 1);
    assert.equal(page.size, 2);
    assert.equal(page.totalElements, total);
    assert.equal(page.totalPages, Math.ceil(total / 2));
    assert.deepEqual(page.content.map((n: any) => n.id), all.body.data.content.slice(2, 4).map((n: any) => n.id));

    for (const q of ["page=-1", "size=0", "size=abc", "page=1.5", "size=5000"]) {
      const bad = await c.call("GET", `/api/auth-service/notification/user?${q}`, { token });
      assert.equal(bad.status, 400, q);
      assert.equal(bad.body.errorCode, "BAD_REQUEST", q);
    }
    // This service counts its pages from 1.
    assert.equal((await c.call("GET", "/api/approval-service/approvals/pending?page=0&size=5", { token })).status, 400);
  }));

test("error statuses: unknown paths and ids, wrong methods, business codes", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const cases: [string, Promise<any>, number, number, string][] = [
      ["unknown path", c.call("GET", "/api/station-service/nothing-here", { token }), 404, 404, "NOT_FOUND"],
      ["unknown id", c.call("GET", "/api/auth-service/notification/user/999999", { token }), 404, 404, "NOT_FOUND"],
      ["bad id", c.call("GET", "/api/auth-service/notification/user/abc", { token }), 400, 400, "BAD_REQUEST"],
      ["wrong method", c.call("DELETE", "/api/auth-service/saas-user-info", { token }), 405, 405, "METHOD_NOT_ALLOWED"],
      ["login by GET", c.call("GET", "/api/auth-service/login"), 405, 405, "METHOD_NOT_ALLOWED"],
      ["foreign station", c.call("GET", "/api/station-service/stations/details/ST-ZJ-0001", { token }), 200, 1107, "STATION_ACCESS_DENIED"],
      ["unknown device", c.call("GET", "/api/device-service/devices/code/DEV-99999", { token }), 200, 1000, "DEVICE_NOT_FOUND"],
    ];
    for (const [name, pending, status, code, errorCode] of cases) {
      const a = await pending;
      assert.equal(a.status, status, name);
      assert.deepEqual({ code: a.body.code, success: a.body.success, errorCode: a.body.errorCode }, { code, success: false, errorCode }, name);
      assert.ok(a.body.message.length > 0, name);
    }
    const newcomer = await c.login("newcomer");
    const none = await c.call("GET", "/api/station-service/dashboard/overview", { token: newcomer.accessToken });
    assert.equal(none.body.errorCode, "NO_ACCESSIBLE_STATION");
    assert.equal(newcomer.data.organization, undefined);
    assert.equal(newcomer.data.platformCode, "JS01");
  }));

test("menu tree of user-routes follows roles and realm", () =>
  withSim({}, async (c) => {
    const menu = async (user: string, client = "BUSINESS") => {
      const { accessToken } = await c.login(user);
      return c.call("GET", `/api/auth-service/menus/user-routes?menuClient=${client}`, { token: accessToken });
    };
    const full = await menu("ops.admin");
    assert.equal(full.status, 200);
    const entries = walk(full.body.data);
    const paths = new Set(entries.map((e) => e.path));
    for (const p of ["/dashboard/console", "/station/list", "/hj212/history", "/hj212/alert", "/station/treatment", "/ledger/inspection",
      "/consumables", "/consumables/my-box", "/lab/list", "/billing/bills", "/billing/payments", "/contracts/portfolio", "/organization/personnel",
      "/notifications/center", "/operations/task", "/approval/unified-center", "/system/operation-log", "/help-center"]) {
      assert.ok(paths.has(p), p);
    }
    for (const { entry } of entries) {
      assert.ok(["BUSINESS", "ALL"].includes(entry.clientType), entry.name);
      assert.ok(typeof entry.name === "string" && /^[A-Za-z0-9_-]+$/.test(entry.name), entry.name);
      if (!entry.children) assert.ok(entry.component || entry.meta.link, entry.name);
    }
    assert.equal(new Set(entries.map((e) => e.entry.name)).size, entries.length, "route names are unique");
    const stationList = entries.find((e) => e.path === "/station/list")!.entry;
    assert.equal(stationList.component, "/station/index");
    assert.equal(entries.find((e) => e.path === "/help-center")!.entry.meta.isIframe, true);
    for (const top of full.body.data) {
      assert.equal(top.parent_id, 0);
      for (const child of top.children ?? []) assert.equal(child.parent_id, top.id);
    }

    const viewerPaths = new Set(walk((await menu("viewer")).body.data).map((e) => e.path));
    assert.ok(viewerPaths.has("/station/list") && !viewerPaths.has("/billing/bills") && !viewerPaths.has("/lab/list"));
    const labPaths = new Set(walk((await menu("lab.tech")).body.data).map((e) => e.path));
    assert.ok(labPaths.has("/lab/measurement") && !labPaths.has("/station/list"));
    const newcomerPaths = new Set(walk((await menu("newcomer")).body.data).map((e) => e.path));
    assert.ok(newcomerPaths.has("/dashboard/console") && !newcomerPaths.has("/station/list"));

    const { accessToken } = await c.login("engineer");
    assert.equal((await c.call("GET", "/api/auth-service/menus/user-routes", { token: accessToken })).status, 400);
    const crossed = await c.call("GET", "/api/auth-service/menus/user-routes?menuClient=ADMIN", { token: accessToken });
    assert.equal(crossed.body.errorCode, "CLIENT_REALM_MISMATCH");
  }));

test("home console sources answer in their shapes", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const get = async (path: string) => {
      const a = await c.call("GET", path, { token });
      assert.equal(a.status, 200, path);
      assert.equal(a.body.code, 200, path);
      return a.body.data;
    };
    assert.equal(typeof (await get("/api/station-service/dashboard/overview")).stationTotal, "number");
    const pending = await get("/api/task-service/workflows?pendingOnly=true&page=0&size=5");
    assert.ok(pending.content.every((w: any) => w.finishedAt === null));
    const overdue = await get("/api/task-service/workflows?pendingOnly=true&flowStatus=TIMEOUT&page=0&size=5");
    assert.ok(overdue.totalElements >= 1 && overdue.content.every((w: any) => w.flowStatus === "TIMEOUT"));
    const todos = await get("/api/task-service/todos?todoKind=WORK&status=WAITING,POOLED,PROCESSING&page=0&size=5");
    assert.ok(todos.totalElements >= 1);
    const approvals = await get("/api/approval-service/approvals/pending?page=1&size=5");
    assert.equal(approvals.current, 1);
    assert.ok(Array.isArray(approvals.records) && typeof approvals.total === "number");
    const alerts = await get("/api/hj212-service/alerts/records/active");
    assert.ok(Array.isArray(alerts) && alerts.every((a: any) => a.status === "ACTIVE" || a.status === "ACKNOWLEDGED"));
    assert.ok(Array.isArray(await get("/api/auth-service/contracts/portfolio")));
    const expired = await get("/api/consumable-service/inventory/page?expiryStatus=expired&page=0&size=5");
    assert.ok(expired.content.every((i: any) => i.expiryStatus === "expired") && expired.totalElements >= 1);
    assert.ok((await get("/api/consumable-service/inventory/page?stockStatus=low&page=0&size=5")).totalElements >= 1);
    assert.ok(Array.isArray(await get("/api/station-service/station-certificates/expiring?days=30")));
    const stations = await get("/api/station-service/stations/simple");
    assert.ok(stations.length > 0 && stations.every((s: any) => s.stationCode && s.stationName && s.orgCode));
    const status = await get("/api/task-service/check-ins/current-status");
    assert.equal(status.checkedIn, false);
  }));
