import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const N = "/api/auth-service/notification";

test("registration: plain, by invitation into an organisation, and with a new organisation", () =>
  withSim({}, async (c) => {
    const person = { username: "zhang.san", password: "secret1", confirmPassword: "secret1", realName: "张三", phone: "13700000001" };
    const plain = await c.call("POST", "/api/auth-service/register", { body: person });
    assert.equal(plain.body.code, 200);
    const again = await c.call("POST", "/api/auth-service/register", { body: { ...person, phone: "13700000002" } });
    assert.equal(again.body.success, false);
    assert.equal(again.body.message, "用户名已存在");
    const fresh = await c.login("zhang.san", "BUSINESS", "secret1");
    assert.equal(fresh.data.organization, undefined);

    const inv = await c.call("GET", "/api/auth-service/invitations/INV-JOIN-OPRJS/validate");
    assert.deepEqual([inv.body.data.valid, inv.body.data.inviteType, inv.body.data.targetOrgCode], [true, "JOIN", "OPR-JS-001"]);
    assert.equal((await c.call("GET", "/api/auth-service/invitations/NOPE/validate")).body.data.valid, false);
    const invited = await c.call("POST", "/api/auth-service/invitations/register", {
      body: { ...person, username: "li.si", phone: "13700000003", invitationCode: "INV-JOIN-OPRJS" },
    });
    assert.equal(invited.body.code, 200);
    assert.equal((await c.login("li.si", "BUSINESS", "secret1")).data.organization.orgCode, "OPR-JS-001");
    assert.equal((await c.call("GET", "/api/auth-service/invitations/INV-JOIN-OPRJS/validate")).body.data.valid, false);

    const withOrg = await c.call("POST", "/api/auth-service/register-with-org", {
      body: { ...person, username: "wang.wu", phone: "13700000004", orgName: "新运维公司", creditCode: "91320100ma1x8k2q3a", orgType: "OPERATOR" },
    });
    assert.equal(withOrg.body.code, 200);
    const admin = await c.login("wang.wu", "BUSINESS", "secret1");
    assert.deepEqual(admin.data.roles, ["ROLE_OPERATOR_ADMIN"]);
  }));

test("organisation guide: onboarding, search, apply once, approval joins, create needs an upper-case code", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("newcomer");
    assert.equal((await c.call("GET", "/api/auth-service/profile/onboarding", { token: t })).body.data.pending, true);
    const found = await c.call("GET", "/api/auth-service/org-join/search?keyword=" + encodeURIComponent("苏环"), { token: t });
    assert.deepEqual(found.body.data.map((o: any) => o.orgCode), ["OPR-JS-001"]);
    const apply = () => c.call("POST", "/api/auth-service/org-join/apply?orgCode=OPR-JS-001&remarks=" + encodeURIComponent("现场工程师"), { token: t });
    assert.equal((await apply()).body.code, 200);
    assert.equal((await apply()).body.success, false);
    const mine = await c.call("GET", "/api/auth-service/org-join/my-applications", { token: t });
    assert.equal(mine.body.data.length, 1);
    assert.equal(mine.body.data[0].status, "PENDING");
    assert.equal(mine.body.data[0].orgName, "苏环运维科技有限公司");

    const lower = await c.call("POST", "/api/auth-service/my-org/create?orgName=x&orgType=OPERATOR&creditCode=91320100ma1x8k2q3b", { token: t });
    assert.equal(lower.body.success, false);

    const decided = await c.control("POST", `/join-applications/${mine.body.data[0].id}/decide`, { approve: true, remarks: "欢迎" });
    assert.equal(decided.body.application.status, "APPROVED");
    const relogin = await c.login("newcomer");
    assert.equal(relogin.data.organization.orgCode, "OPR-JS-001");
    const menu = await c.call("GET", "/api/auth-service/menus/user-routes?menuClient=BUSINESS", { token: relogin.accessToken });
    assert.ok(menu.body.data.some((m: any) => m.path === "/operations"));
  }));

test("notifications: counts fall with reads, batch results are counts, preferences keep NONE and stay per user", () =>
  withSim({}, async (c) => {
    const { accessToken: t, data } = await c.login("engineer");
    const count = async () => (await c.call("GET", `${N}/user/unread-count`, { token: t })).body.data.unreadCount;
    assert.equal(await count(), 3);
    const list = await c.call("GET", `${N}/user?page=0&size=20&status=unread&alertState=open`, { token: t });
    assert.equal(list.body.data.totalElements, 3);
    const first = list.body.data.content[0];
    assert.equal((await c.call("POST", `${N}/${first.id}/read`, { token: t })).body.code, 200);
    assert.equal(await count(), 2);
    assert.equal((await c.call("GET", `${N}/user/999999`, { token: t })).status, 404);
    const ids = list.body.data.content.slice(1).map((n: any) => n.id);
    const deleted = await c.call("DELETE", `${N}/batch`, { token: t, body: { ids: [...ids, 999999] } });
    assert.equal(deleted.body.data, 2);
    assert.equal(await count(), 0);
    assert.equal((await c.call("POST", `${N}/all/read`, { token: t })).body.data, 0);

    const code = data.user.userCode;
    const prefs = await c.call("GET", `${N}/preferences/${code}`, { token: t });
    assert.equal(prefs.body.data.userCode, code);
    const saved = await c.call("PUT", `${N}/preferences/${code}`, { token: t, body: { ...prefs.body.data, enabledChannels: '["NONE"]', emailQuietEnabled: true, emailQuietStartHour: 22, emailQuietEndHour: 7 } });
    assert.equal(saved.body.code, 200);
    assert.equal(saved.body.data.enabledChannels, '["NONE"]');
    assert.equal(saved.body.data.emailQuietEndHour, 7);
    const reset = await c.call("POST", `${N}/preferences/${code}/reset`, { token: t });
    assert.equal(reset.body.data.emailQuietStartHour, null);
    assert.equal((await c.call("GET", `${N}/preferences/U1`, { token: t })).status, 403);
    assert.deepEqual((await c.call("GET", `${N}/channels`, { token: t })).body.data, ["SYSTEM", "EMAIL", "SMS"]);
  }));

test("home card sources: pending work orders, 1-based approvals, contracts for administrators, stock by status", () =>
  withSim({}, async (c) => {
    const eng = (await c.login("engineer")).accessToken;
    const pending = await c.call("GET", "/api/task-service/workflows?pendingOnly=true&page=0&size=5", { token: eng });
    assert.equal(pending.body.data.totalElements, 5);
    assert.ok(pending.body.data.content.every((w: any) => w.finishedAt === null));
    const overdue = await c.call("GET", "/api/task-service/workflows?pendingOnly=true&flowStatus=TIMEOUT&page=0&size=5", { token: eng });
    assert.equal(overdue.body.data.totalElements, 1);
    const low = await c.call("GET", "/api/consumable-service/inventory/page?stockStatus=low&page=0&size=5", { token: eng });
    assert.equal(low.body.data.totalElements, 2);
    assert.equal((await c.call("GET", "/api/auth-service/contracts/portfolio", { token: eng })).status, 403);

    const ent = (await c.login("ent.admin")).accessToken;
    const approvals = await c.call("GET", "/api/approval-service/approvals/pending?page=1&size=5", { token: ent });
    assert.deepEqual([approvals.body.data.total, approvals.body.data.current], [1, 1]);
    const contracts = await c.call("GET", "/api/auth-service/contracts/portfolio", { token: ent });
    assert.deepEqual(contracts.body.data.map((x: any) => x.contractNumber), ["HT-JS-2023-018"]);
    // the period ends at Beijing midnight after its last day; one station has its own, later end
    const [contract] = contracts.body.data;
    assert.deepEqual(contract.stations.map((s: any) => [s.stationCode, s.contractStatus, s.isActive]), [["ST-JS-0001", "ACTIVE", true], ["ST-JS-0002", "ACTIVE", true]]);
    assert.match(contract.stations[0].endDate, /T00:00:00\+08:00$/);
    assert.deepEqual([contract.termMode, contract.hasPending, contract.display.stationName["ST-JS-0001"], contract.display.warning], ["INDEPENDENT", false, "长芦化工园区总排口", false]);
    const operator = (await c.login("ops.admin")).accessToken;
    const expired = (await c.call("GET", "/api/auth-service/contracts/portfolio", { token: operator })).body.data.find((x: any) => x.contractNumber === "HT-JS-2023-027");
    assert.deepEqual(expired.stations.map((s: any) => [s.contractStatus, s.isActive, s.canRenew]), [["EXPIRED", false, false], ["EXPIRED", false, false]]);
    const alerts = await c.call("GET", "/api/hj212-service/alerts/records/active", { token: ent });
    assert.ok(alerts.body.data.length >= 1);
  }));
