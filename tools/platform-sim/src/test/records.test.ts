import { randomUUID } from "node:crypto";
import assert from "node:assert/strict";
import { test } from "node:test";
import { answerRule, checkAnswer, checkRecord } from "../records/check.js";
import { ANSWERS, alertRecord, accessRecord, menuEntry } from "../records/schema.js";
import { withSim } from "./helpers.js";
import { driveTreatment } from "./treatmentDrive.js";

const fullAlert = Object.fromEntries(alertRecord.fields.map((f) => [f, null]));

test("the record check refuses an unnamed field and a missing one, also inside nested records and pages", () => {
  const cases: [string, unknown, RegExp | null][] = [
    ["complete", fullAlert, null],
    ["an alias beside the named field", { ...fullAlert, mn: "M1" }, /"mn" is not one/],
    ["the old name instead of the named one", (({ createdAt: _c, ...rest }) => ({ ...rest, createTime: "t" }))(fullAlert), /"createTime" is not one[\s\S]*"createdAt" is missing/],
    ["not an object", [fullAlert], /not an object/],
  ];
  for (const [name, value, want] of cases) {
    const problems = checkRecord(value, alertRecord, "alert");
    if (want) assert.match(problems.join("\n"), want, name);
    else assert.deepEqual(problems, [], name);
  }
  const access = { stationCode: "S", stationName: "n", mnNumber: "M", canEdit: true, access: { allowed: true, reason: "ACTIVE" }, alert: { enabled: true }, diagnostic: null };
  assert.match(checkRecord(access, accessRecord, "a").join(), /a\.access: field "stationCode" is missing/);
  assert.match(checkAnswer("GET", "/hj212-service/alerts/records/history", { content: [{ ...fullAlert, stationName: "x" }] }).join(), /content\[0\]: field "stationName"/);
  assert.deepEqual(checkAnswer("GET", "/hj212-service/alerts/records/active", [fullAlert]), []);
  // the menu tree is checked at every depth
  const entry = (extra: Record<string, unknown> = {}) => ({ id: 1, parent_id: 0, path: "/a", name: "A", component: "", type: "MENU", clientType: "ALL", status: "ACTIVE", visible: 1, meta: { title: "t" }, ...extra });
  assert.deepEqual(checkRecord(entry({ children: [entry({ children: [entry()] })] }), menuEntry, "m"), []);
  assert.match(checkRecord(entry({ children: [entry({ children: [entry({ menuType: "MENU" })] })] }), menuEntry, "m").join(), /m\.children\[0\]\.children\[0\]: field "menuType" is not one/);
  assert.match(checkRecord(entry({ children: [entry({ meta: { title: "t", sourceTitle: "x" } })] }), menuEntry, "m").join(), /children\[0\]\.meta: field "sourceTitle"/);
  assert.match(checkAnswer("GET", "/hj212-service/alerts/records/active", { content: [] }).join(), /not a list/);
});

// Drives every route that answers records, as the console would, and keeps what was answered.
test("every route that answers records answers exactly the named fields", () =>
  withSim({}, async (c) => {
    const seen = new Set<string>();
    const hit = async (method: string, pattern: string, path: string, token: string, body?: unknown) => {
      const a = await c.call(method, `/api${path}`, { token, body });
      assert.equal(a.status, 200, `${method} ${path}: ${JSON.stringify(a.body)}`);
      assert.ok(answerRule(method, pattern), `${method} ${pattern} has no record rule`);
      seen.add(`${method} ${pattern}`);
      return a.body.data;
    };
    const A = "/auth-service";
    const session = await hit("POST", `${A}/login`, `${A}/login`, "", { username: "ops.admin", password: "Corvane@2024", clientType: "BUSINESS", clientPlatform: "DESKTOP", clientVersion: "0.2.118" });
    await hit("POST", `${A}/saas-refresh`, `${A}/saas-refresh`, "", { refreshToken: session.refreshToken, clientType: "BUSINESS" });
    // a user without an organisation answers without the organisation part
    const { accessToken: newcomer } = await c.login("newcomer");
    assert.equal((await hit("GET", `${A}/saas-user-info`, `${A}/saas-user-info`, newcomer)).organization, undefined);
    for (const user of ["ops.admin", "lab.tech", "newcomer"]) {
      const { accessToken } = await c.login(user);
      assert.ok((await hit("GET", `${A}/saas-user-info`, `${A}/saas-user-info`, accessToken)).organization || user === "newcomer");
      const menu = await hit("GET", `${A}/menus/user-routes`, `${A}/menus/user-routes?menuClient=BUSINESS`, accessToken);
      assert.ok(menu.some((e: any) => e.children?.length), `${user}: a menu with folders`);
    }
    const { accessToken: admin } = await c.login("ops.admin");
    const { accessToken: manager } = await c.login("station.manager");
    const H = "/hj212-service";
    await hit("GET", `${H}/alerts/records/active`, `${H}/alerts/records/active`, manager);
    await hit("GET", `${H}/alerts/records/history`, `${H}/alerts/records/history?page=0&size=50`, manager);
    await hit("GET", `${H}/alerts/records/:id`, `${H}/alerts/records/1`, manager);
    await hit("POST", `${H}/alerts/records/:id/acknowledge`, `${H}/alerts/records/1/acknowledge`, manager, { note: "复核" });
    await hit("POST", `${H}/alerts/records/:id/resolve`, `${H}/alerts/records/1/resolve`, manager, {});
    const rules = await hit("GET", `${H}/alerts/rules`, `${H}/alerts/rules`, manager);
    const own = rules.find((r: any) => r.mnNumber === "32011600000001");
    await hit("PUT", `${H}/alerts/rules/:id`, `${H}/alerts/rules/${own.id}`, manager, { ...own, description: "改" });
    await hit("POST", `${H}/alerts/rules`, `${H}/alerts/rules`, manager, { ...own, id: undefined, monitoringFactors: "PH", thresholdValue: 9 });
    await hit("GET", `${H}/alerts/rules/:id/recipients`, `${H}/alerts/rules/3/recipients`, manager);
    const added = await hit("POST", `${H}/alerts/rules/:id/recipients`, `${H}/alerts/rules/3/recipients`, manager, { recipientType: "ALL", notificationChannels: '["SYSTEM"]' });
    await hit("PUT", `${H}/alerts/recipients/:id/status`, `${H}/alerts/recipients/${added.id}/status`, manager, { isEnabled: false, updatedBy: "系统管理员" });
    await hit("GET", `${H}/quick-commands`, `${H}/quick-commands`, admin);
    const exec = await hit("POST", `${H}/quick-commands/execute`, `${H}/quick-commands/execute`, admin, { commandId: "get-realtime", mnNumbers: ["32011600000001"], params: {} });
    await hit("GET", `${H}/quick-commands/status`, `${H}/quick-commands/status?qn=${exec.results[0].qn}`, admin);
    await c.control("POST", "/clock/advance", { ms: 60_000 });
    await hit("GET", `${H}/quick-commands/status`, `${H}/quick-commands/status?qn=${exec.results[0].qn}`, admin);
    await hit("GET", `${H}/station-mn-binding/all`, `${H}/station-mn-binding/all`, admin);
    await hit("GET", `${H}/station-mn-binding/stations`, `${H}/station-mn-binding/stations`, admin);
    await hit("GET", `${H}/connection-tests`, `${H}/connection-tests`, admin);
    const M = `${H}/station-mn-binding`;
    await hit("GET", `${M}/station/:stationCode/bindings`, `${M}/station/ST-JS-0001/bindings`, admin);
    await hit("POST", `${M}/create`, `${M}/create`, admin, { mnNumber: "MN2026R", orgCode: "ENT-JS-001", mnDescription: "雨水排口" });
    await hit("PUT", `${M}/mn/:mn`, `${M}/mn/MN2026R`, admin, { isEnabled: false });
    const options = await hit("GET", `${M}/mn/:mn/assignment-options`, `${M}/mn/MN2026R/assignment-options`, admin);
    await hit("POST", `${M}/mn/:mn/assign`, `${M}/mn/MN2026R/assign`, admin, { stationCode: options.options[0].stationCode, version: options.version });
    const now = (await c.control("GET", "/clock")).body.now as number;
    const bj = (t: number) => new Date(t + 8 * 3_600_000).toISOString().slice(0, 19).replace("T", " ");
    const range = (ms: number) => `startTime=${encodeURIComponent(bj(now - ms))}&endTime=${encodeURIComponent(bj(now))}`;
    // current packets of every type, and a station that still sends the older form
    for (const mn of ["32011600000001", "32041200000004"]) {
      for (const type of ["REALTIME", "MINUTE", "HOURLY", "DAILY", "STATUS", "CHECK"]) {
        await hit("GET", `${H}/time-range-data`, `${H}/time-range-data?mnNumber=${mn}&dataType=${type}&${range(3 * 86_400_000)}&page=1&pageSize=50`, admin);
      }
      const [last] = await hit("GET", `${H}/latest-realtime`, `${H}/latest-realtime?mnNumber=${mn}`, admin);
      assert.ok(mn.endsWith("4") ? last.factors : last.factorItems.length, `${mn}: a packet with its factors`);
      await hit("GET", `${H}/latest`, `${H}/latest?mnNumber=${mn}`, admin);
      await hit("GET", `${H}/factor-timeseries`, `${H}/factor-timeseries?mnNumber=${mn}&limit=20`, admin);
      await hit("GET", `${H}/original-monitoring`, `${H}/original-monitoring?mnNumber=${mn}&${range(86_400_000)}&page=0&size=50`, admin);
    }
    const raw = await hit("GET", `${H}/raw-messages`, `${H}/raw-messages?page=0&size=50`, admin);
    assert.ok(raw.content.length > 0, "raw messages were answered");
    await hit("GET", `${H}/instruments`, `${H}/instruments`, admin);
    await hit("GET", `${H}/device-inventory`, `${H}/device-inventory`, admin);
    const { accessToken: enterprise } = await c.login("ent.admin");
    await hit("POST", `${H}/device-provisioning`, `${H}/device-provisioning`, enterprise, { deviceSn: "GM2026R0001", initialKey: "0123456789abcdEF", stationName: "新建排口" });
    await hit("GET", `${H}/device-provisioning`, `${H}/device-provisioning`, enterprise);
    const N = "/auth-service/notification";
    const list = await hit("GET", `${N}/user`, `${N}/user?page=0&size=50`, admin);
    await hit("GET", `${N}/user/:id`, `${N}/user/${list.content[0].id}`, admin);
    await hit("GET", `${N}/user/statistics`, `${N}/user/statistics`, admin);
    await hit("GET", "/station-service/stations/simple", "/station-service/stations/simple", admin);
    const S = "/station-service/stations";
    await hit("GET", S, `${S}?page=0&size=50`, admin);
    await hit("GET", `${S}/details/:stationCode`, `${S}/details/ST-JS-00001`, admin);
    const made = await hit("POST", S, S, admin, { stationName: "长芦化工园区雨水排口", stationType: "WATER", stationLevel: "MUNICIPAL", status: "ACTIVE", orgCode: "ENT-JS-001", address: "江苏省南京市六合区", longitude: 118.84, latitude: 32.26 });
    await hit("GET", `${S}/:id`, `${S}/${made.id}`, admin);
    await hit("PUT", `${S}/:id`, `${S}/${made.id}`, admin, { ...made, description: "雨水排口" });
    await hit("PUT", `${S}/:id/status`, `${S}/${made.id}/status`, admin, { status: "INACTIVE" });
    await hit("PUT", `${S}/:id/toggle-status`, `${S}/${made.id}/toggle-status?enabled=true`, admin);
    assert.equal((await c.call("DELETE", `/api${S}/${made.id}`, { token: admin })).status, 200);
    await hit("PUT", `${S}/:id/restore`, `${S}/${made.id}/restore`, admin);
    const D = "/device-service/devices";
    const devices = await hit("GET", D, `${D}?page=0&size=50`, admin);
    await hit("GET", `${D}/search`, `${D}/search?page=0&size=50&unassigned=true`, admin);
    await hit("GET", `${D}/station/:stationCode`, `${D}/station/${devices.content[0].stationCode}`, admin);
    await hit("GET", `${D}/code/:deviceCode`, `${D}/code/${devices.content[0].deviceCode}`, admin);
    await hit("GET", `${D}/:id`, `${D}/${devices.content[0].id}`, admin);
    const dev = await hit("POST", D, D, admin, { deviceName: "站房空调", deviceType: "GENERAL", orgCode: "ENT-JS-001" });
    await hit("PUT", `${D}/:id`, `${D}/${dev.id}`, admin, { model: "KFR-50" });
    await hit("GET", "/station-service/dashboard/overview", "/station-service/dashboard/overview", admin);
    await hit("GET", "/auth-service/org-switch/current-user-orgs", "/auth-service/org-switch/current-user-orgs", admin);
    const me = (await c.call("GET", "/api/auth-service/saas-user-info", { token: admin })).body.data;
    const code = me.userCode ?? me.user?.userCode;
    for (const [method, path, body] of [["GET", "", undefined], ["PUT", "", { enabled: true, taskEnabled: true, approvalEnabled: true, contractEnabled: true, stationEnabled: true, alarmEnabled: true, systemEnabled: true, enabledChannels: '["SYSTEM"]', emailQuietEnabled: false }], ["POST", "/reset", undefined]] as const) {
      await hit(method, `${N}/preferences/:userCode${path}`, `${N}/preferences/${code}${path}`, admin, body);
    }
    // knowledge hub: every scope's lists and records, the writes that answer them, uploads
    const K = "/knowledge-service";
    const { accessToken: eng } = await c.login("engineer");
    const uploadTo = (scope: string, token: string, name: string) => {
      const boundary = "----records";
      const rawBody = `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: application/octet-stream\r\n\r\n%PDF-1.4 x\r\n--${boundary}--\r\n`;
      return c.call("POST", `/api${K}/${scope}/files`, { token, rawBody, headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` } }).then((a) => {
        assert.equal(a.status, 200, JSON.stringify(a.body));
        seen.add(`POST ${K}/${scope}/files`);
        return a.body.data;
      });
    };
    const broken = await uploadTo("mine", eng, "fail-records.pdf");
    await uploadTo("admin", admin, "手册.pdf");
    await hit("GET", `${K}/mine/files/:id/status`, `${K}/mine/files/${broken.id}/status`, eng);
    await hit("GET", `${K}/admin/files/:id/status`, `${K}/admin/files/${broken.id}/status`, admin);
    await hit("POST", `${K}/mine/files/:id/retry`, `${K}/mine/files/${broken.id}/retry`, eng);
    await hit("GET", `${K}/mine/files`, `${K}/mine/files?page=0&size=20`, eng);
    const draft = await hit("POST", `${K}/mine/resources`, `${K}/mine/resources`, eng, { title: "滤芯更换", kind: "maintenance", status: "draft" });
    const edited = await hit("PUT", `${K}/mine/resources/:id`, `${K}/mine/resources/${draft.id}`, eng, { version: draft.version, title: "滤芯更换步骤", kind: "maintenance", status: "draft" });
    const submitted = await hit("POST", `${K}/mine/resources/:id/:action`, `${K}/mine/resources/${draft.id}/submit`, eng, { version: edited.version });
    await hit("POST", `${K}/admin/resources/:id/:action`, `${K}/admin/resources/${draft.id}/review`, admin, { version: submitted.version, decision: "approve", confirmed: true, reason: "" });
    const adminOwn = await hit("POST", `${K}/admin/resources`, `${K}/admin/resources`, admin, { title: "COD 分析仪说明书", kind: "manual", status: "draft" });
    await hit("PUT", `${K}/admin/resources/:id`, `${K}/admin/resources/${adminOwn.id}`, admin, { version: adminOwn.version, title: "COD 分析仪使用说明书", kind: "manual", status: "draft" });
    for (const [scope, token] of [["public", ""], ["mine", eng], ["admin", admin]] as const) {
      const list = await hit("GET", `${K}/${scope}/resources`, `${K}/${scope}/resources?page=0&size=12`, token);
      await hit("GET", `${K}/${scope}/resources/:id`, `${K}/${scope}/resources/${scope === "mine" ? draft.id : list.content.find((r: any) => r.status === "published").id}`, token);
    }
    const t = await hit("POST", `${K}/topics`, `${K}/topics`, eng, { title: "流量计零点漂移", deviceModel: "", content: "如何校准？" });
    const t2 = await hit("PUT", `${K}/mine/topics/:id`, `${K}/mine/topics/${t.id}`, eng, { version: t.version, title: "流量计零点漂移怎么办", deviceModel: "", content: "如何校准？" });
    const t3 = await hit("POST", `${K}/admin/topics/:id/review`, `${K}/admin/topics/${t.id}/review`, admin, { version: t2.version, decision: "approve", confirmed: true, reason: "" });
    await hit("PUT", `${K}/admin/topics/:id`, `${K}/admin/topics/${t.id}`, admin, { version: t3.version, status: "published", locked: false });
    await hit("GET", `${K}/public/topics/:id`, `${K}/public/topics/${t.id}`, "");
    const rep = await hit("POST", `${K}/topics/:id/replies`, `${K}/topics/${t.id}/replies`, eng, { content: "先检查接地。" });
    const rep2 = await hit("POST", `${K}/admin/replies/:id/review`, `${K}/admin/replies/${rep.id}/review`, admin, { version: rep.version, decision: "approve", confirmed: true, reason: "" });
    await hit("PUT", `${K}/admin/replies/:id`, `${K}/admin/replies/${rep.id}`, admin, { version: rep2.version, status: "published" });
    await hit("GET", `${K}/public/topics`, `${K}/public/topics?page=0&size=12`, "");
    await hit("GET", `${K}/mine/topics`, `${K}/mine/topics?page=0&size=12`, eng);
    await hit("GET", `${K}/admin/topics`, `${K}/admin/topics?page=0&size=12`, admin);
    await hit("GET", `${K}/public/topics/:id/replies`, `${K}/public/topics/${t.id}/replies?page=0&size=20`, "");
    await hit("GET", `${K}/mine/replies`, `${K}/mine/replies?page=0&size=20`, eng);
    await hit("GET", `${K}/admin/replies`, `${K}/admin/replies?page=0&size=20`, admin);

    // the knowledge hub's manufacturers, the user's own centre, reports and the moderation figures
    await hit("GET", `${K}/public/manufacturers`, `${K}/public/manufacturers?page=0&size=100`, "");
    const maker = await hit("POST", `${K}/admin/manufacturers`, `${K}/admin/manufacturers`, admin, { name: "聚光科技", status: "draft" });
    await hit("PUT", `${K}/admin/manufacturers/:id`, `${K}/admin/manufacturers/${maker.id}`, admin, { version: maker.version, name: "聚光科技（杭州）", status: "published" });
    await hit("GET", `${K}/me`, `${K}/me`, eng);
    await hit("GET", `${K}/mine/profile`, `${K}/mine/profile`, eng);
    await hit("PUT", `${K}/mine/profile`, `${K}/mine/profile`, eng, { nickname: "陈工" });
    await hit("GET", `${K}/mine/quota`, `${K}/mine/quota`, eng);
    const shared = (await hit("GET", `${K}/public/resources`, `${K}/public/resources?page=0&size=12`, "")).content[0];
    await hit("POST", `${K}/mine/bookmarks/:id`, `${K}/mine/bookmarks/${shared.id}`, eng);
    await hit("GET", `${K}/mine/bookmarks/:id`, `${K}/mine/bookmarks/${shared.id}`, eng);
    assert.equal((await hit("GET", `${K}/mine/bookmarks`, `${K}/mine/bookmarks?page=0&size=20`, eng)).content.length, 1);
    await hit("DELETE", `${K}/mine/bookmarks/:id`, `${K}/mine/bookmarks/${shared.id}`, eng);
    const filed = await hit("POST", `${K}/reports`, `${K}/reports`, eng, { targetType: "resource", targetId: shared.id, reason: "资料中的型号已停产" });
    await hit("GET", `${K}/admin/reports`, `${K}/admin/reports?page=0&size=20&status=open`, admin);
    await hit("POST", `${K}/admin/reports/:id/resolve`, `${K}/admin/reports/${filed.id}/resolve`, admin, { decision: "dismiss", reason: "资料仍然适用" });
    assert.ok((await hit("GET", `${K}/mine/reports`, `${K}/mine/reports?page=0&size=20`, eng)).content.some((r: any) => r.resolution));
    assert.ok((await hit("GET", `${K}/mine/notifications`, `${K}/mine/notifications?page=0&size=20`, eng)).content.length > 1);
    await hit("GET", `${K}/mine/notifications/unread`, `${K}/mine/notifications/unread`, eng);
    const spare = await uploadTo("mine", eng, "备用.pdf");
    await hit("DELETE", `${K}/mine/files/:id`, `${K}/mine/files/${spare.id}`, eng);
    assert.equal((await hit("GET", `${K}/mine/file-deletions`, `${K}/mine/file-deletions?page=0&size=20`, eng)).content.length, 1);
    await hit("GET", `${K}/admin/dashboard`, `${K}/admin/dashboard`, admin);
    await hit("GET", `${K}/admin/operations`, `${K}/admin/operations`, admin);

    const { accessToken: engineer } = await c.login("engineer");
    const orders = await hit("GET", "/task-service/workflows", "/task-service/workflows?pendingOnly=true&page=0&size=50", engineer);
    await hit("GET", "/task-service/workflows/:id", `/task-service/workflows/${orders.content[0].id}`, engineer);

    // home console card sources, and the items the quick replacement looks up
    const todos = await hit("GET", "/task-service/todos", "/task-service/todos?todoKind=WORK&status=WAITING,POOLED,PROCESSING&page=0&size=5", engineer);
    assert.ok(todos.content.some((t: any) => t.workflowId === null) && todos.content.some((t: any) => t.workflowId !== null), "to-dos with and without a work order");
    for (const user of ["ops.admin", "ent.admin", "zj.ops"]) {
      const { accessToken } = await c.login(user);
      const contracts = await hit("GET", "/auth-service/contracts/portfolio", "/auth-service/contracts/portfolio", accessToken);
      assert.ok(contracts.length > 0, `${user}: contracts`);
    }
    for (const query of ["expiryStatus=expired", "expiryStatus=expiring", "stockStatus=low", "expiryStatus=normal"]) {
      await hit("GET", "/consumable-service/inventory/page", `/consumable-service/inventory/page?${query}&page=0&size=5`, engineer);
    }
    const available = await hit("GET", "/consumable-service/consumable-inventory/available", "/consumable-service/consumable-inventory/available", engineer);
    await hit("GET", "/consumable-service/consumable-inventory/:itemNumber", `/consumable-service/consumable-inventory/${available[0].itemNumber}`, engineer);
    const fits = await hit("GET", "/consumable-service/device-consumable-relationships/compatible-devices", `/consumable-service/device-consumable-relationships/compatible-devices?consumableCode=${available[0].consumableCode}&stationCode=ST-JS-0001`, engineer);
    const replaced = await c.call("POST", `/api/consumable-service/consumable-inventory/${available[0].itemNumber}/replace`, {
      token: engineer, headers: { "Idempotency-Key": "records-check-replace-0001" },
      body: { deviceCode: fits[0].deviceCode, stationCode: "ST-JS-0001", replacementTime: "2026-12-15", replacementReason: "到期更换", operatorName: "陈志远", preparerName: "赵磊" },
    });
    assert.deepEqual([replaced.body.code, replaced.body.data], [200, null]);
    assert.equal((await hit("GET", "/consumable-service/replacement-records", "/consumable-service/replacement-records?stationCode=ST-JS-0001&page=0&size=20", engineer)).content.length, 1);
    const certificates = await hit("GET", "/station-service/station-certificates/expiring", "/station-service/station-certificates/expiring?days=30", admin);
    assert.ok(certificates.some((x: any) => x.daysUntilExpiry < 0) && certificates.some((x: any) => x.daysUntilExpiry >= 0), "expired and expiring certificates");

    // registration and the organisation guide, the name directory's enterprises, the notification filters
    const V = "/auth-service/invitations/:code/validate";
    assert.equal((await hit("GET", V, "/auth-service/invitations/INV-JOIN-OPRJS/validate", "")).valid, true);
    assert.equal((await hit("GET", V, "/auth-service/invitations/NOPE/validate", "")).valid, false);
    const { accessToken: guest } = await c.login("newcomer");
    await hit("GET", `${A}/profile/onboarding`, `${A}/profile/onboarding`, guest);
    await hit("GET", `${A}/org-join/search`, `${A}/org-join/search?keyword=${encodeURIComponent("苏环")}`, guest);
    assert.equal((await c.call("POST", `/api${A}/org-join/apply?orgCode=OPR-JS-001`, { token: guest })).body.code, 200);
    assert.equal((await hit("GET", `${A}/org-join/my-applications`, `${A}/org-join/my-applications`, guest)).length, 1);
    await hit("GET", `${A}/organizations/:platformCode/enterprises/active`, `${A}/organizations/JS01/enterprises/active`, admin);
    await hit("GET", `${N}/types`, `${N}/types`, admin);
    await hit("GET", `${N}/priorities`, `${N}/priorities`, admin);
    await hit("GET", `${N}/user/unread-count`, `${N}/user/unread-count`, admin);

    // devices: configured factors, range compliance, the code check, the QR image, station assignment
    assert.ok((await hit("GET", "/device-service/param-instances/device/:deviceCode/factors", "/device-service/param-instances/device/DEV-00001/factors", admin)).length > 0);
    await hit("GET", `${D}/range-compliance/:id`, `${D}/range-compliance/${devices.content[0].id}`, admin);
    await hit("GET", `${D}/range-compliance/station/:stationCode`, `${D}/range-compliance/station/ST-JS-0001`, admin);
    await hit("GET", `${D}/check-code`, `${D}/check-code?deviceCode=${dev.deviceCode}`, admin);
    await hit("POST", "/qrcode-service/device-service/devices/code/:deviceCode", `/qrcode-service/device-service/devices/code/${dev.deviceCode}`, admin);
    const B = "/station-service/stations/:stationCode/devices/batch";
    assert.equal((await hit("POST", B, "/station-service/stations/ST-JS-0001/devices/batch", admin, [dev.id, "NOPE"])).successCount, 1);
    assert.equal((await hit("DELETE", B, "/station-service/stations/ST-JS-0001/devices/batch", admin, [dev.deviceCode])).successCount, 1);

    // export jobs, running and completed, and the inspection records of finished work orders
    const job = await hit("POST", `${H}/exports`, `${H}/exports`, admin, { sources: ["HOURLY"], mnNumbers: ["32011600000001"], startTime: bj(now - 3_600_000), endTime: bj(now), factorCodes: [], flags: [], abnormalOnly: false });
    assert.equal(job.status, "RUNNING");
    await c.control("POST", "/clock/advance", { ms: 5_000 });
    assert.equal((await hit("GET", `${H}/exports`, `${H}/exports`, admin))[0].status, "COMPLETED");
    const inspected = await hit("GET", "/task-service/inspection-records", "/task-service/inspection-records?page=0&size=20", engineer);
    await hit("GET", "/task-service/inspection-records/:recordNumber", `/task-service/inspection-records/${inspected.content[0].recordNumber}`, engineer);

    // ---- ledgers, approvals and station presence
    const L = "/station-service";
    let n = 0;
    const write = async (method: string, pattern: string, path: string, token: string, body: unknown) => {
      const a = await c.call(method, `/api${path}`, { token, body, headers: { "Idempotency-Key": `records-check-key-${++n}` } });
      assert.equal(a.status, 200, `${method} ${path}: ${JSON.stringify(a.body)}`);
      seen.add(`${method} ${pattern}`);
      return a.body.data;
    };
    const station = { stationCode: "ST-JS-0001", deviceCode: "DEV-00001", deviceName: "COD在线分析仪" };
    const bodies: Record<string, object> = {
      calibrations: { ...station, calibrationTime: "2026-12-01 10:00:00", calibrationType: "MANUAL", monitoringFactors: "w01018", factorName: "化学需氧量", standardSubstance: "COD标准溶液", isPassed: true, ledgerStatus: "COMPLETED" },
      verifications: { ...station, monitoringFactors: "w01018", standardSubstance: "COD标准溶液", verificationTime: "2026-12-01 10:00:00", items: [{ verificationParameter: 50, verificationValue: 51 }], ledgerStatus: "COMPLETED" },
      exceptions: { ...station, exceptionType: "DEVICE_MALFUNCTION", exceptionLevel: "HIGH", description: "分析仪报警，无法出数据", exceptionTime: "2026-12-01 08:00", currentUser: "陈志远", ledgerStatus: "COMPLETED" },
      repairs: { ...station, maintenanceType: "CORRECTIVE", maintenanceContent: "更换泵管", maintainer: "U1003", startTime: "2026-12-01T09:00:00" },
    };
    const ledgers: Record<string, any> = {};
    for (const [path, body] of Object.entries(bodies)) {
      const draft = await write("POST", `${L}/${path}`, `${L}/${path}`, engineer, { ...body, ...(path === "repairs" ? {} : { ledgerStatus: "DRAFT" }) });
      ledgers[path] = await hit("PUT", `${L}/${path}/:id`, `${L}/${path}/${draft.id}`, engineer, { ...(path === "repairs" ? {} : { ledgerStatus: (body as any).ledgerStatus }), version: draft.version });
      await hit("GET", `${L}/${path}`, `${L}/${path}?page=0&size=20`, engineer);
      await hit("GET", `${L}/${path}/:id`, `${L}/${path}/${draft.id}`, engineer);
    }
    let ex = ledgers.exceptions;
    for (const step of ["assign", "start", "resolve", "close"]) ex = await hit("PATCH", `${L}/exceptions/:id/${step}`, `${L}/exceptions/${ex.id}/${step}`, engineer, { version: ex.version, assignee: "U1003" });
    const done = await write("POST", `${L}/repairs`, `${L}/repairs`, engineer, { ...bodies.repairs, completion: { result: "FIXED" } });
    await hit("GET", `${L}/repairs/pending-acceptance`, `${L}/repairs/pending-acceptance?page=0&size=20`, engineer);
    await hit("GET", `${L}/repairs/incomplete`, `${L}/repairs/incomplete?page=0&size=20`, engineer);
    await hit("GET", `${L}/repairs/by-status`, `${L}/repairs/by-status?status=IN_PROGRESS&page=0&size=20`, engineer);
    await hit("GET", `${L}/repairs/overdue`, `${L}/repairs/overdue?page=0&size=20`, engineer);
    await hit("GET", `${L}/repairs/statistics`, `${L}/repairs/statistics`, engineer);
    const { accessToken: qc } = await c.login("qc.inspector");
    await hit("POST", `${L}/repairs/:id/accept`, `${L}/repairs/${done.id}/accept`, qc, { version: done.version });
    await hit("GET", `${L}/calibrations/match-standard`, `${L}/calibrations/match-standard?deviceCode=DEV-00001&monitoringFactor=w01018&purpose=RANGE_CALIBRATION_CONC`, engineer);
    await hit("GET", `${L}/calibrations/standard-trace`, `${L}/calibrations/standard-trace?itemNumber=CS240007`, engineer);
    await hit("GET", "/device-service/param-instances/device/:deviceCode/purpose-map", "/device-service/param-instances/device/DEV-00001/purpose-map?monitoringFactor=w01018", engineer);
    {
      const boundary = "----ledger-records";
      const fileKey = "records-check-batch-0001";
      const rawBody = `--${boundary}\r\nContent-Disposition: form-data; name="fileKey"\r\n\r\n${fileKey}\r\n--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="现场.png"\r\nContent-Type: image/png\r\n\r\npng\r\n--${boundary}--\r\n`;
      const up = await c.call("POST", `/api${L}/ledger-files/upload`, { token: engineer, rawBody, headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` } });
      assert.equal(up.status, 200, JSON.stringify(up.body));
      seen.add(`POST ${L}/ledger-files/upload`);
      const withFiles = await write("POST", `${L}/calibrations`, `${L}/calibrations?fileKey=${fileKey}`, engineer, { ...bodies.calibrations, ledgerStatus: "DRAFT" });
      assert.deepEqual(withFiles.attachments, [up.body.data.url]);
    }
    await hit("GET", `${L}/comparison-rules/evaluate`, `${L}/comparison-rules/evaluate?comparisonType=VERIFICATION&scene=VERIFICATION&monitoringFactor=w01018&measuredValue=51&referenceValue=50`, engineer);
    await hit("GET", "/task-service/check-ins/current-status", "/task-service/check-ins/current-status", engineer);
    const LA = `${L}/ledger-approval`;
    const ref = (rec: any, category: string) => ({ businessType: "LEDGER", ledgerCategory: category, businessId: rec.recordNumber, stationCode: rec.stationCode });
    const cal = ref(ledgers.calibrations, "CALIBRATION");
    const sub = await hit("POST", `${LA}/submit`, `${LA}/submit`, engineer, { ...cal, expectedVersion: ledgers.calibrations.version });
    await hit("POST", `${LA}/context`, `${LA}/context`, qc, cal);
    await hit("POST", `${LA}/submission`, `${LA}/submission`, engineer, { ...cal, expectedVersion: sub.version });
    const AP = "/approval-service/approvals";
    await hit("GET", `${AP}/pending`, `${AP}/pending?page=1&size=20`, qc);
    await hit("GET", `${AP}/submissions`, `${AP}/submissions?page=1&size=20`, engineer);
    await hit("GET", `${AP}/statistics`, `${AP}/statistics`, qc);
    await hit("GET", `${AP}/:id`, `${AP}/${sub.approvalId}`, qc);
    await hit("GET", `${AP}/:id/history`, `${AP}/${sub.approvalId}/history`, qc);
    const actx = await hit("GET", `${AP}/:id/action-context`, `${AP}/${sub.approvalId}/action-context`, qc);
    await hit("POST", `${AP}/:id/approve`, `${AP}/${sub.approvalId}/approve`, qc, { operator: "U1007", operatorName: "黄婷", comment: "批准", submissionKey: actx.submissionKey, expectedVersion: actx.version });
    const approved = (await c.call("GET", `/api${L}/calibrations/${ledgers.calibrations.id}`, { token: engineer })).body.data;
    const corr = await hit("POST", `${LA}/correct`, `${LA}/correct`, engineer, { ...cal, expectedVersion: approved.version, comment: "读数录错" });
    await hit("POST", `${LA}/reject`, `${LA}/reject`, qc, { ...cal, approvalId: corr.approvalId, submissionKey: corr.submissionKey, comment: "无需更正" });
    const back = (await c.call("GET", `/api${L}/calibrations/${ledgers.calibrations.id}`, { token: engineer })).body.data;
    await hit("POST", `${LA}/void-request`, `${LA}/void-request`, engineer, { ...cal, expectedVersion: back.version, comment: "重复录入" });
    const ver = ref(ledgers.verifications, "VERIFICATION");
    const vsub = await hit("POST", `${LA}/submit`, `${LA}/submit`, engineer, { ...ver, expectedVersion: ledgers.verifications.version });
    const vdone = await hit("POST", `${LA}/approve`, `${LA}/approve`, qc, { ...ver, approvalId: vsub.approvalId, submissionKey: vsub.submissionKey, comment: "批准" });
    await hit("POST", `${LA}/void`, `${LA}/void`, qc, { ...ver, expectedVersion: vdone.version });
    const exc = ref(ex, "EXCEPTION");
    const esub = await hit("POST", `${LA}/submit`, `${LA}/submit`, engineer, { ...exc, expectedVersion: ex.version });
    await hit("POST", `${LA}/recall`, `${LA}/recall`, engineer, { ...exc, approvalId: esub.approvalId, submissionKey: esub.submissionKey, comment: "补充附件" });
    await c.control("POST", "/ledger-approval/hold", { count: 1 });
    const repRef = ref(done, "MAINTENANCE");
    const accepted = (await c.call("GET", `/api${L}/repairs/${done.id}`, { token: engineer })).body.data;
    const held = await hit("POST", `${LA}/submit`, `${LA}/submit`, engineer, { ...repRef, expectedVersion: accepted.version });
    await hit("POST", `${LA}/cancel-pending`, `${LA}/cancel-pending`, engineer, { ...repRef, submissionKey: held.submissionKey });
    const free = await hit("POST", `${AP}/submit`, `${AP}/submit`, engineer, {
      businessType: "CALIBRATION_RECORD", approvalTitle: "氨氮校准记录补充审批", approvalDescription: "补充上周校准记录的审批申请。", stationCode: "ST-JS-0001",
      approvalMode: "SINGLE", approvers: ["quality_manager"], deadlineHours: 24, attachments: [], businessId: "CALIBRATION_RECORD-ST-JS-0001-1", sourceService: "corvane-operations",
      submitterId: (await c.call("GET", "/api/auth-service/saas-user-info", { token: engineer })).body.data.user.id, submitterName: "陈志远",
    });
    const other = await hit("POST", `${AP}/submit`, `${AP}/submit`, engineer, { ...bodiesFree(free), businessId: "CALIBRATION_RECORD-ST-JS-0001-2" });
    await hit("POST", `${AP}/:id/withdraw`, `${AP}/${free.approvalId}/withdraw`, engineer, { operator: "U1003", operatorName: "陈志远", comment: "" });
    await hit("POST", `${AP}/:id/cancel`, `${AP}/${other.approvalId}/cancel`, engineer, { operator: "U1003", operatorName: "陈志远", comment: "" });
    const third = await hit("POST", `${AP}/submit`, `${AP}/submit`, engineer, { ...bodiesFree(free), businessId: "CALIBRATION_RECORD-ST-JS-0001-3" });
    await hit("POST", `${AP}/:id/reject`, `${AP}/${third.approvalId}/reject`, qc, { operator: "U1007", operatorName: "黄婷", comment: "材料不全" });
    {
      // a work order run from start to approval, and the other work-order writes
      const W = "/task-service/workflows";
      const T = "/task-service";
      await hit("GET", `${W}/:id/with-assignees`, `${W}/1/with-assignees`, engineer);
      await hit("GET", `${T}/workflow-items/task/:workflowId`, `${T}/workflow-items/task/1`, engineer);
      await hit("GET", `${W}/:id/check-in-records`, `${W}/1/check-in-records`, engineer);
      await hit("POST", `${W}/:id/suspend`, `${W}/1/suspend`, engineer, { reason: "手动挂起" });
      await hit("POST", `${W}/:id/resume`, `${W}/1/resume`, engineer, { reason: "手动恢复" });
      await hit("POST", `${W}/:id/start`, `${W}/1/start`, engineer, {});
      await hit("POST", `${W}/:id/maintenance/enter`, `${W}/1/maintenance/enter`, engineer, {});
      await hit("POST", `${W}/:id/maintenance/exit`, `${W}/1/maintenance/exit`, engineer, {});
      const periods = await hit("GET", `${W}/:id/maintenance-periods`, `${W}/1/maintenance-periods`, engineer);
      await hit("GET", `${W}/:id/manual-monitoring`, `${W}/1/manual-monitoring?periodId=${periods[0].id}`, engineer);
      const items = await hit("GET", `${W}/:id/items`, `${W}/1/items`, engineer);
      const [first, second, ...rest] = items;
      await hit("PUT", `${T}/workflow-items/:id`, `${T}/workflow-items/${second.id}`, engineer, { remarks: "已核对" });
      await hit("POST", `${T}/workflow-items/:id/skip`, `${T}/workflow-items/${second.id}/skip`, engineer, { reason: "周期未到" });
      for (const it of [first, ...rest]) {
        await hit("POST", `${T}/workflow-items/:id/complete`, `${T}/workflow-items/${it.id}/complete`, engineer, { resultState: 1, actualValue: it.resultType === "N_NUMERIC" ? "2.5" : null, remarks: "" });
      }
      const boundary = "----item-files";
      const rawBody = `--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="现场.png"\r\nContent-Type: image/png\r\n\r\npng\r\n--${boundary}--\r\n`;
      const up = await c.call("POST", `/api${T}/files/workflow-items/${first.id}/attachments`, { token: engineer, rawBody, headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` } });
      assert.equal(up.status, 200, JSON.stringify(up.body));
      seen.add(`POST ${T}/files/workflow-items/:id/attachments`);
      await hit("GET", `${T}/attachments/workflow-items/:id`, `${T}/attachments/workflow-items/${first.id}`, engineer);
      assert.equal(first.recordType, "calibration");
      const issues = await hit("GET", `${W}/:id/completion-details`, `${W}/1/completion-details`, engineer);
      assert.deepEqual(issues.map((i: any) => i.reason), ["缺少关联台账"]);
      const link = await hit("POST", `${T}/workflow-record-links`, `${T}/workflow-record-links`, engineer, { workflowId: 1, itemId: first.id, recordType: "calibration", recordId: ledgers.calibrations.id });
      const replaceLink = (id: number, headers: Record<string, string>) =>
        c.call("POST", `/api${T}/workflow-record-links/${id}/replace`, { token: engineer, body: { recordId: ledgers.calibrations.id, reason: "补充证据" }, headers });
      assert.equal((await replaceLink(link.id, {})).status, 400, "the entry version header is required");
      const replaced = await replaceLink(link.id, { "X-Treatment-Entry-Version": "2" });
      assert.equal(replaced.status, 200, JSON.stringify(replaced.body));
      seen.add(`POST ${T}/workflow-record-links/:linkId/replace`);
      assert.notEqual((await replaceLink(link.id, { "X-Treatment-Entry-Version": "2" })).body.code, 200, "a replaced link is not replaced again");
      await hit("GET", `${T}/workflow-record-links/workflow/:id`, `${T}/workflow-record-links/workflow/1?recordType=calibration`, engineer);
      await hit("GET", `${T}/workflow-record-links/item/:itemId`, `${T}/workflow-record-links/item/${first.id}`, engineer);
      await hit("GET", `${W}/:id/completion-check`, `${W}/1/completion-check`, engineer);
      const completed = await hit("POST", `${W}/:id/complete`, `${W}/1/complete`, engineer, { remarks: "完成" });
      assert.equal(completed.workflow.flowStatus, "FINISHED");
      await hit("POST", `${T}/workflow-approval/submit`, `${T}/workflow-approval/submit`, engineer, { workflowId: 1, comment: "" });
      await hit("POST", `${T}/workflow-approval/recall`, `${T}/workflow-approval/recall`, engineer, { workflowId: 1, comment: "补充" });
      await hit("POST", `${W}/:id/correct`, `${W}/5/correct`, engineer, { version: 1, reason: "读数录错" });
      await hit("POST", `${W}/:id/return`, `${W}/6/return`, engineer, { reason: "退回" });
      await hit("POST", `${W}/:id/cancel`, `${W}/6/cancel`, engineer, { reason: "取消" });
      await hit("POST", `${T}/check-ins/supplementary`, `${T}/check-ins/supplementary`, engineer, { stationCode: "ST-JS-0001", supplementaryReason: "忘记打卡", workflowStartItems: [{ workflowId: 2 }] });
      const kept = await hit("GET", "/task-service/inspection-records", "/task-service/inspection-records?page=0&size=20", engineer);
      assert.equal(kept.content[0].recordNumber, completed.inspectionRecordNumber);
    }
    {
      // contracts: policy, a renewal and its approval, a seeded request withdrawn, a station closed and filed again
      const C = "/auth-service/contracts";
      const { accessToken: ent } = await c.login("ent.admin");
      await hit("GET", `${C}/portfolio/renewals`, `${C}/portfolio/renewals`, admin);
      await hit("GET", `${C}/portfolio/filing-stations`, `${C}/portfolio/filing-stations`, admin);
      const policy = await hit("GET", `${C}/renewal-policy`, `${C}/renewal-policy`, ent);
      await hit("PUT", `${C}/renewal-policy`, `${C}/renewal-policy`, ent, { autoRenewal: false, version: policy.version });
      const [first] = await hit("GET", `${C}/portfolio`, `${C}/portfolio`, admin);
      const s1 = first.stations.find((s: any) => s.stationCode === "ST-JS-0001");
      const req = await hit("POST", `${C}/portfolio/:id/renewals`, `${C}/portfolio/${first.id}/renewals`, admin, {
        version: first.version, terms: [{ relationId: s1.id, stationCode: s1.stationCode, endDate: "2099-03-10T16:00:00Z" }], proposedAmount: null, notes: "",
      });
      await hit("POST", `${C}/portfolio/renewals/:id/:action`, `${C}/portfolio/renewals/${req.id}/approve`, ent, { reason: "" });
      const seeded = (await hit("GET", `${C}/portfolio/renewals`, `${C}/portfolio/renewals`, admin)).find((x: any) => x.status === "PENDING");
      await hit("POST", `${C}/portfolio/renewals/:id/:action`, `${C}/portfolio/renewals/${seeded.id}/cancel`, admin, { reason: "重新核价" });
      const now = (await hit("GET", `${C}/portfolio`, `${C}/portfolio`, ent)).find((x: any) => x.id === first.id);
      await hit("POST", `${C}/portfolio/:id/close`, `${C}/portfolio/${first.id}/close`, ent, { version: now.version, stationCodes: ["ST-JS-0002"], reason: "停运" });
      const filing = await hit("GET", `${C}/portfolio/filing-stations`, `${C}/portfolio/filing-stations`, admin);
      assert.ok(filing.some((f: any) => f.stationCode === "ST-JS-0002"), "a closed station can be filed again");
      await hit("POST", `${C}/portfolio`, `${C}/portfolio`, admin, {
        orgCode: "ENT-JS-001", contractNumber: "HT-JS-2099-001", termMode: "SHARED", contractAmount: null, notes: "", confirmDelegation: true,
        startDate: "2098-12-31T16:00:00Z", endDate: "2099-12-31T16:00:00Z", stations: [{ stationCode: "ST-JS-0002" }],
      });
      await hit("GET", "/auth-service/organizations/:platformCode/operators/active", "/auth-service/organizations/JS01/operators/active", ent);
    }
    await hit("POST", "/task-service/check-ins/check-out", "/task-service/check-ins/check-out", engineer, { stationCode: "ST-JS-0001", latitude: 32.26, longitude: 118.84, completeWorkflowIds: [] });

    for (const route of await driveTreatment(c)) seen.add(route);
    // ---- comparison records and rules, and the approval of a finished work order
    {
    const CR = `${L}/comparison-records`;
    const listed = await hit("GET", CR, `${CR}?page=0&size=20`, engineer);
    const draft = listed.content.find((x: any) => x.ledgerStatus === "DRAFT" && x.stationCode === "ST-JS-0001");
    await hit("GET", `${CR}/:id`, `${CR}/${draft.id}`, engineer);
    await hit("GET", `${CR}/:id/details`, `${CR}/${draft.id}/details`, engineer);
    await hit("GET", `${CR}/editor-context`, `${CR}/editor-context?recordId=${draft.id}`, engineer);
    await hit("GET", `${CR}/:id/factor-summary`, `${CR}/${draft.id}/factor-summary`, engineer);
    await hit("GET", `${CR}/reference-devices`, `${CR}/reference-devices`, engineer);
    await hit("GET", `${CR}/:id/lab-result-previews`, `${CR}/${draft.id}/lab-result-previews`, engineer);
    await hit("GET", `${CR}/:id/lab-result-revision`, `${CR}/${draft.id}/lab-result-revision`, engineer);
    await hit("GET", `${CR}/:id/correction-history`, `${CR}/${draft.id}/correction-history`, engineer);
    await hit("POST", `${CR}/mqtt-candidates`.replace("comparison-records", "measurement-records"), `${L}/measurement-records/mqtt-candidates`, engineer, { deviceId: 9001, measurementTime: "2026-12-01 10:00:00" });
    const source = await write("POST", `${L}/measurement-records`, `${L}/measurement-records`, engineer, { stationCode: "ST-JS-0001", deviceCode: "DEV-00001", monitoringFactors: "COD", measurementTime: "2026-12-01 10:00:00", value: 30 });
    const item = draft.comparisonItems[0];
    const requestId = "records-check-comparison-1";
    const submission = {
      requestId, draftIdentity: `record:${draft.id}`, recordId: draft.id, expectedVersion: draft.version, workflowId: null, workflowItemId: null, action: "COMPLETE", fileKey: null,
      envelope: { record: { ...draft }, details: [{ deviceProjectId: item.deviceProjectId, monitoringFactors: item.monitoringFactors, detailType: "FORMAL", sequenceNumber: 1, sourceGroupKey: "g1",
        measurementTime: "2026-12-01 10:00:00", measuredValue: 30, comparisonValue1: 31, sourceRef: { sourceType: source.sourceType, sourceId: source.sourceId, versionId: source.versionId } }] },
      measurements: [],
    };
    assert.equal((await hit("POST", `${CR}/local-submit/preflight`, `${CR}/local-submit/preflight`, engineer, submission)).canSubmit, true);
    const submitted = await c.call("POST", `/api${CR}/local-submit`, { token: engineer, body: submission, headers: { "Idempotency-Key": requestId } });
    assert.equal(submitted.status, 200, JSON.stringify(submitted.body));
    assert.deepEqual(checkAnswer("POST", `${CR}/local-submit`, submitted.body.data), []);
    seen.add(`POST ${CR}/local-submit`);
    await hit("GET", "/station-service/ledger-creation-requests/comparison-local-submit/:requestId", `${L}/ledger-creation-requests/comparison-local-submit/${requestId}`, engineer);
    const other = listed.content.find((x: any) => x.ledgerStatus === "DRAFT" && x.id !== draft.id && x.stationCode === "ST-JS-0001") ?? listed.content.find((x: any) => x.ledgerStatus === "DRAFT" && x.id !== draft.id);
    let version = other.version;
    for (const action of ["confirm-screening", "confirm-lab-data", "reference-device-reset", "recalculate", "complete-station"]) {
      const done = await write("POST", `${CR}/:id/${action}`, `${CR}/${other.id}/${action}`, engineer, { version });
      version = done.version;
    }
    const CRULES = `${L}/comparison-rules`;
    const rules = await hit("GET", CRULES, `${CRULES}?page=0&size=20`, admin);
    const rule = await hit("POST", CRULES, CRULES, admin, { ruleCode: "REC-CHECK", ruleName: "记录检查规则", monitoringFactors: "TP", allowedError: 0.05 });
    await hit("PUT", `${CRULES}/:id`, `${CRULES}/${rule.id}`, admin, { allowedError: 0.04 });
    await hit("PATCH", `${CRULES}/:id/enabled`, `${CRULES}/${rules.content[0].id}/enabled?enabled=true`, admin);
    await c.call("PUT", `/api${CRULES}/${rule.id}/segments`, { token: admin, body: [{ lowerBound: 0, upperBound: 1, allowedError: 0.02, errorType: "ABSOLUTE", allowedErrorUnit: "mg/L" }] });
    seen.add(`PUT ${CRULES}/:id/segments`);
    assert.deepEqual(checkAnswer("PUT", `${CRULES}/:id/segments`, (await c.call("GET", `/api${CRULES}/${rule.id}/segments`, { token: admin })).body.data), []);
    await hit("GET", `${CRULES}/:id/segments`, `${CRULES}/${rule.id}/segments`, admin);
    const finished = inspected.content.find((x: any) => x.isCurrentRound && x.approvalState === null);
    await hit("POST", "/task-service/workflow-approval/submit", "/task-service/workflow-approval/submit", engineer, { workflowId: finished.id, comment: "" });
    await hit("POST", "/task-service/workflow-approval/recall", "/task-service/workflow-approval/recall", engineer, { workflowId: finished.id, comment: "" });
    }
    // laboratory: preparations, dilutions, cancellations, samples, retention, sharing rules, measurement records, custody
    {
      const LB = "/lab-service";
      const { accessToken: tech } = await c.login("lab.tech");
      const { accessToken: labManager } = await c.login("lab.manager");
      const key = (n: number) => `records-check-lab-${String(n).padStart(4, "0")}`;
      await hit("GET", `${LB}/labs`, `${LB}/labs`, tech);
      const list = await hit("GET", `${LB}/preparations`, `${LB}/preparations?page=0&size=20`, tech);
      await hit("GET", `${LB}/preparations/:id`, `${LB}/preparations/${list.content[0].id}`, tech);
      await hit("GET", `${LB}/preparations/number/:number`, `${LB}/preparations/number/${list.content[0].preparationNumber}`, tech);
      await hit("GET", `${LB}/raw-materials/inventory`, `${LB}/raw-materials/inventory?page=0&size=200&labCode=LAB-JS-001&qualityStatus=QUALIFIED&availableForPreparation=true`, tech);
      await hit("GET", `${LB}/stock-solutions`, `${LB}/stock-solutions?page=0&size=200&labCode=LAB-JS-001&solutionType=STOCK_SOLUTION&availableForPreparation=true&sortBy=createTime&sortDirection=DESC`, tech);
      await hit("POST", `${LB}/preparations`, `${LB}/preparations`, tech, { requestKey: key(1), consumableType: "REAGENT", targetType: "FINISHED_PRODUCT", consumableName: "COD试剂", theoreticalQuantity: 1000, actualQuantity: 880,
        materials: [{ itemNumber: "RM-K2CR2O7-001", role: "SOLUTE", theoreticalUsage: 10, actualUsage: 10 }] });
      const diluted = await hit("POST", `${LB}/preparations/dilution`, `${LB}/preparations/dilution`, tech, { requestKey: key(2), sourceSolutionNumber: "MY-COD-1000-01", sourceParameter: 1000, targetParameter: 100,
        targetProductVolume: 100, preparationQuantity: 3, consumableType: "STANDARD", targetType: "FINISHED_PRODUCT", diluentItemNumber: "RM-H2O-001", sourceActualUsage: 30, diluentActualUsage: 270, actualOutputQuantity: 300 });
      await hit("POST", `${LB}/preparations/from-formula`, `${LB}/preparations/from-formula`, tech, { requestKey: key(3), preparationFormula: "抗坏血酸 10 g 溶于 100 mL 水", consumableName: "总磷显色剂" });
      await hit("GET", `${LB}/preparations/trace/:number`, `${LB}/preparations/trace/${diluted.preparationNumber}`, tech);
      await hit("POST", `${LB}/preparations/:id/quality-check`, `${LB}/preparations/${list.content[0].id}/quality-check`, labManager, { qualityCheckResult: "PASSED" });
      const cancel = await hit("POST", `${LB}/preparations/:id/cancellations`, `${LB}/preparations/${diluted.id}/cancellations`, tech, { mode: "UNMIXED", reason: "误登记", evidence: "核对记录 HD-1", version: 0, requestKey: key(4) });
      await hit("POST", `${LB}/preparations/:id/cancellations/:cid/review`, `${LB}/preparations/${diluted.id}/cancellations/${cancel.id}/review`, labManager, { approve: true, reason: "已核实" });
      const waiting = await hit("GET", `/station-service/manual-sampling-records/awaiting-receive`, `/station-service/manual-sampling-records/awaiting-receive?page=0&size=20`, tech);
      assert.equal((await c.call("POST", `/api/station-service/manual-sampling-records/${waiting.content[0].id}/receive`, { token: tech })).body.code, 200);
      const sampleCode = waiting.content[0].sampleCode;
      await hit("GET", `${LB}/manual-sampling-records/lookup`, `${LB}/manual-sampling-records/lookup?sampleCode=${sampleCode}&labCode=LAB-JS-001`, tech);
      await hit("GET", `${LB}/manual-sampling-records/received`, `${LB}/manual-sampling-records/received`, tech);
      await hit("POST", `${LB}/manual-sampling-records/:sampleCode/retain`, `${LB}/manual-sampling-records/${sampleCode}/retain`, labManager, { location: "冷藏柜 A-3" });
      await hit("GET", `${LB}/sample-retains`, `${LB}/sample-retains?page=0&size=20`, labManager);
      await hit("POST", `${LB}/manual-sampling-records/:sampleCode/dispose-retain`, `${LB}/manual-sampling-records/${sampleCode}/dispose-retain`, labManager, { reason: "到期处置" });
      await hit("POST", `${LB}/sample-sharing-rules`, `${LB}/sample-sharing-rules`, labManager, { labCode: "LAB-JS-001", name: "COD单瓶", purpose: "FIELD", factors: "COD", container: "玻璃瓶", preservation: "冷藏", methodBasis: "HJ 828", minVolumeUl: 50000, holdHours: 24, enabled: true });
      await hit("GET", `${LB}/sample-sharing-rules`, `${LB}/sample-sharing-rules?labCode=LAB-JS-001`, labManager);
      const M = `${LB}/lab-measurement-records`;
      const made = await hit("POST", M, M, tech, { requestKey: key(5), sampleNumber: sampleCode, sampleName: "总排口水样", stationCode: "ST-JS-0001", stationName: "长芦化工园区总排口", source: "LAB_TEST",
        details: [{ monitoringFactors: "COD", detectionMethod: "HJ 828", measurementValue1: 12.3, measurementValue2: 12.35, averageValue: 12.325, unit: "mg/L" }] });
      const updated = await hit("PUT", `${M}/:id`, `${M}/${made.id}`, tech, { version: made.version, details: [{ monitoringFactors: "COD", detectionMethod: "HJ 828", measurementValue1: 12.3, measurementValue2: 12.35, averageValue: 12.325, unit: "mg/L" }] });
      await hit("GET", M, `${M}?page=0&size=20`, tech);
      await hit("GET", `${M}/:id`, `${M}/${made.id}`, tech);
      await hit("GET", `${M}/by-sample/:sampleNumber`, `${M}/by-sample/${sampleCode}`, tech);
      await hit("GET", `${M}/station-options`, `${M}/station-options`, tech);
      await hit("POST", `${M}/:id/aliquots`, `${M}/${made.id}/aliquots`, tech, { factor: "COD", volumeMl: 20, version: updated.version });
      await hit("GET", `${M}/:id/aliquots`, `${M}/${made.id}/aliquots`, tech);
      const AP2 = `${LB}/lab-measurement-approvals`;
      await hit("POST", `${AP2}/:id/submit`, `${AP2}/${made.id}/submit`, tech, {});
      await hit("POST", `${AP2}/:id/recall`, `${AP2}/${made.id}/recall`, tech, {});
      await hit("POST", `${AP2}/:id/submit`, `${AP2}/${made.id}/submit`, tech, {});
      await hit("POST", `${AP2}/:id/reject`, `${AP2}/${made.id}/reject`, labManager, { comment: "请补充" });
      await hit("POST", `${AP2}/:id/submit`, `${AP2}/${made.id}/submit`, tech, {});
      const approved = await hit("POST", `${AP2}/:id/approve`, `${AP2}/${made.id}/approve`, labManager, { comment: "" });
      const corrected = [{ monitoringFactors: "COD", detectionMethod: "HJ 828", measurementValue1: 13.3, measurementValue2: 13.35, averageValue: 13.325, unit: "mg/L" }];
      await hit("POST", `${M}/:id/corrections`, `${M}/${made.id}/corrections`, tech, { requestKey: key(6), reason: "录入错位", version: approved.version, details: corrected });
      await hit("GET", `${M}/:id/corrections`, `${M}/${made.id}/corrections`, tech);
      const afterCorrection = await hit("POST", `${M}/:id/corrections/approve`, `${M}/${made.id}/corrections/approve`, labManager, { comment: "" });
      assert.equal(afterCorrection.status, "APPROVED");
      const current = await hit("GET", `${M}/:id`, `${M}/${made.id}`, tech);
      await hit("POST", `${M}/:id/corrections`, `${M}/${made.id}/corrections`, tech, { requestKey: key(7), reason: "复核后撤销更正", version: current.version, details: corrected });
      const refused = await hit("POST", `${M}/:id/corrections/reject`, `${M}/${made.id}/corrections/reject`, labManager, { comment: "原值正确" });
      assert.equal(refused.status, "REJECTED");
      const CU = `${LB}/device-custody`;
      const pool = await hit("GET", `${CU}/pool`, `${CU}/pool`, engineer);
      const dev = pool.find((d: any) => d.custodyMode === "REGISTRATION");
      const reg = await hit("POST", `${CU}/devices/:deviceId/:action`, `${CU}/devices/${dev.deviceId}/register`, engineer, { requestKey: `device-custody-${randomUUID()}`, custodyId: 0, version: dev.deviceVersion, reason: "比对测试", expectedReturnAt: "2099-01-01 00:00:00" });
      await hit("GET", `${CU}/devices/:deviceId`, `${CU}/devices/${dev.deviceId}?scope=history`, engineer);
      await hit("POST", `${CU}/devices/:deviceId/policy`, `${CU}/devices/${pool.find((d: any) => d.custodyMode === "APPROVAL").deviceId}/policy`, labManager, { mode: "REGISTRATION", version: 1, requestKey: `device-custody-${randomUUID()}` });
      assert.equal(reg.custody.version, 1);
    }

    // last: the switch changes the organisation of the next login
    await hit("POST", `${A}/org-switch/switch/user-code/:userCode/org/:orgCode`, `${A}/org-switch/switch/user-code/${code}/org/OPR-ZJ-001`, admin);

    assert.deepEqual([...ANSWERS.map((r) => `${r.method} ${r.pattern}`)].filter((k) => !seen.has(k)), [], "routes with a record rule that were not driven");
  }));

// A free request as the centre's dialog sends it, from an answered one.
function bodiesFree(a: any) {
  return {
    businessType: a.businessType, approvalTitle: a.approvalTitle, approvalDescription: a.approvalDescription, stationCode: a.stationCode, approvalMode: a.approvalMode,
    approvers: ["quality_manager"], deadlineHours: 24, attachments: [], sourceService: "corvane-operations", submitterId: a.submitterId, submitterName: a.submitterName,
  };
}
