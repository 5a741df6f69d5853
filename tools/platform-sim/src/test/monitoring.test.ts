import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const bj = (ms: number) => new Date(ms + 8 * 3600_000).toISOString().slice(0, 19).replace("T", " ");

test("time-range data: 1-based pages of typed packets with factor metadata", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const now = Date.now();
    const q = (extra: string) => c.call("GET", `/api/hj212-service/time-range-data?mnNumber=32011600000001&dataType=HOUR&startTime=${encodeURIComponent(bj(now - 10 * 3600_000))}&endTime=${encodeURIComponent(bj(now))}${extra}`, { token });
    const p1 = (await q("&page=1&pageSize=4")).body.data;
    assert.equal(p1.pagination.totalCount, 10);
    assert.equal(p1.pagination.currentCount, 4);
    assert.equal(p1.pagination.hasNext, true);
    const p3 = (await q("&page=3&pageSize=4")).body.data;
    assert.equal(p3.data.length, 2);
    assert.equal(p3.pagination.hasNext, false);
    const pk = p1.data[0];
    assert.ok(pk.dataTime > p1.data[1].dataTime, "newest first");
    const cod = pk.factorItems.find((f: any) => f.sourceCode === "w01018");
    assert.equal(cod.units.avg.status, "KNOWN");
    assert.equal(typeof cod.values.avg, "number");
    assert.equal(pk.factorItems.find((f: any) => f.sourceCode === "w01001").units.avg.status, "DIMENSIONLESS");

    for (const bad of ["&page=0", "&pageSize=5000"]) assert.equal((await q(bad)).status, 400, bad);
    const foreign = await c.call("GET", `/api/hj212-service/latest-realtime?mnNumber=33041100000001`, { token });
    assert.equal(foreign.body.errorCode, "STATION_ACCESS_DENIED");
  }));

test("raw messages are framed HJ 212 packets with a valid CRC", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const page = (await c.call("GET", "/api/hj212-service/raw-messages?page=0&size=3&mnNumber=32011600000001", { token })).body.data;
    assert.equal(page.content.length, 3);
    for (const m of page.content) {
      const frame = /^##(\d{4})(.*)([0-9A-F]{4})\r\n$/s.exec(m.rawMessage);
      assert.ok(frame, m.rawMessage);
      assert.equal(Number(frame![1]), Buffer.byteLength(frame![2]));
      let crc = 0xffff;
      for (const b of Buffer.from(frame![2])) {
        crc = (crc >> 8) ^ b;
        for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
      }
      assert.equal(crc.toString(16).toUpperCase().padStart(4, "0"), frame![3]);
    }
  }));

test("MN assignment checks the row version", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const mn = "32011600000099";
    const opts = (await c.call("GET", `/api/hj212-service/station-mn-binding/mn/${mn}/assignment-options`, { token })).body.data;
    assert.ok(opts.options.length > 0);
    const stale = await c.call("POST", `/api/hj212-service/station-mn-binding/mn/${mn}/assign`, { token, body: { stationCode: opts.options[0].stationCode, version: opts.version + 1 } });
    assert.equal(stale.status, 409);
    const ok = await c.call("POST", `/api/hj212-service/station-mn-binding/mn/${mn}/assign`, { token, body: { stationCode: opts.options[0].stationCode, version: opts.version } });
    assert.equal(ok.body.data.stationCode, opts.options[0].stationCode);
    const rows = (await c.call("GET", "/api/hj212-service/station-mn-binding/all", { token })).body.data;
    assert.equal(rows.find((r: any) => r.mnNumber === mn).stationCode, opts.options[0].stationCode);
  }));

const MN = "32011600000001";
const range = (hours: number, now = Date.now()) => `startTime=${encodeURIComponent(bj(now - hours * 3600_000))}&endTime=${encodeURIComponent(bj(now))}`;

test("every data type comes with factor items, units of every kind, flags and metadata issues", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const get = async (type: string, hours: number, extra = "") =>
      (await c.call("GET", `/api/hj212-service/time-range-data?mnNumber=${MN}&dataType=${type}&${range(hours)}&page=1&pageSize=1000${extra}`, { token })).body.data;

    const rt = await get("REALTIME", 1);
    assert.equal(rt.dataType, "REALTIME");
    assert.ok(rt.data.length >= 60 && rt.data.length <= 61);
    const cod = rt.data[0].factorItems.find((f: any) => f.monitoringFactors === "COD");
    assert.equal(typeof cod.values.rtd, "number");
    assert.deepEqual(cod.units.rtd, { symbol: "mg/L", status: "KNOWN" });
    assert.equal(cod.valueTypes.i13007, "TEXT");
    const temp = rt.data[0].factorItems.find((f: any) => f.monitoringFactors === "WT");
    assert.equal(temp.units.rtd.status, "UNSPECIFIED");
    assert.equal(temp.metadataStatus, "CONFIGURATION_REQUIRED");

    const hourly = await get("HOURLY", 48);
    const tpUnits = new Set(hourly.data.map((p: any) => p.factorItems.find((f: any) => f.monitoringFactors === "TP").units.avg.symbol));
    assert.deepEqual([...tpUnits].sort(), ["mg/L", "µg/L"], "a reconfigured analyser reports another unit now and then");
    assert.ok(hourly.data.some((p: any) => p.metadataIssues.length > 0));
    assert.ok(hourly.data[0].factorItems.some((f: any) => typeof f.values.cou === "number" && f.units.cou.status === "KNOWN"));
    const flags = new Set(hourly.data.flatMap((p: any) => p.factorItems.map((f: any) => f.values.flag)));
    for (const flag of ["N", "n&&", "X"]) assert.ok(flags.has(flag), `flag ${flag} occurs`);

    const daily = await get("DAILY", 24 * 10);
    for (const p of daily.data) assert.match(p.dataTime, / 00:00:00$/, "daily records fall on Beijing midnight");
    const status = (await get("STATUS", 3)).data[0].factorItems[0];
    assert.equal(status.valueTypes.rs, "ENUM");
    const check = (await get("CHECK", 24)).data[0].factorItems[0];
    assert.ok("samplerd" in check.values && "standardvalue" in check.values && "resulttype" in check.values);

    // Only packets with one of the chosen flags, counted by the server.
    const maint = await get("HOURLY", 48, "&flagValues=M,x");
    assert.ok(maint.pagination.totalCount > 0 && maint.pagination.totalCount < hourly.pagination.totalCount);
    for (const p of maint.data) assert.ok(p.factorItems.some((f: any) => ["M", "X"].includes(f.values.flag)));

    const legacy = (await c.call("GET", `/api/hj212-service/time-range-data?mnNumber=32041200000004&dataType=REALTIME&${range(1)}`, { token })).body.data.data[0];
    assert.equal(legacy.factorItems, undefined);
    assert.equal(legacy.factors.w01018.unit, "mg/L");
  }));

test("original monitoring records exclude the end and filter by factor", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const end = Math.floor(Date.now() / (4 * 3600_000)) * 4 * 3600_000;
    const q = `mnNumber=${MN}&startTime=${encodeURIComponent(bj(end - 8 * 3600_000))}&endTime=${encodeURIComponent(bj(end))}`;
    const page = (await c.call("GET", `/api/hj212-service/original-monitoring?${q}&page=0&size=50`, { token })).body.data;
    const times = new Set(page.content.map((r: any) => r.dataTime));
    assert.deepEqual([...times].sort(), [bj(end - 8 * 3600_000), bj(end - 4 * 3600_000)]);
    const cod = (await c.call("GET", `/api/hj212-service/original-monitoring?${q}&factorCode=cod&page=0&size=50`, { token })).body.data;
    assert.equal(cod.totalElements, 2);
    assert.equal(cod.content[0].units.rtd.symbol, "mg/L");
    assert.ok("Rtd" in cod.content[0].fields);
  }));

test("an export job runs, completes and yields a CSV with masked passwords", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("station.manager");
    const now = Date.now();
    const body = { sources: ["HOURLY", "RAW"], mnNumbers: [MN], startTime: bj(now - 3 * 3600_000), endTime: bj(now), factorCodes: ["COD"], flags: [], abnormalOnly: false };
    const created = await c.call("POST", "/api/hj212-service/exports", { token, body });
    assert.equal(created.status, 200);
    assert.equal(created.body.data.status, "RUNNING");
    const id = created.body.data.id;
    assert.equal((await c.call("GET", `/api/hj212-service/exports/${id}/download`, { token })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const second = await c.call("POST", "/api/hj212-service/exports", { token, body });
    assert.equal(second.body.errorCode, "BUSINESS_RULE_VIOLATION");

    await c.control("POST", "/clock/advance", { ms: 3500 });
    const jobs = (await c.call("GET", "/api/hj212-service/exports", { token })).body.data;
    assert.equal(jobs[0].status, "COMPLETED");
    const file = await c.call("GET", `/api/hj212-service/exports/${id}/download`, { token });
    assert.equal(file.status, 200);
    assert.match(file.headers.get("content-type") ?? "", /text\/csv/);
    const text = file.raw.toString("utf8");
    assert.ok(text.startsWith("\ufeff来源,MN"));
    const lines = text.trim().split("\r\n");
    assert.equal(lines.length - 1, jobs[0].rowCount);
    assert.ok(lines.some((l) => l.startsWith("HOURLY,") && l.includes(",COD,")));
    assert.ok(lines.some((l) => l.startsWith("RAW,") && l.includes("PW=******")));
    assert.ok(!text.includes("PW=123456"));

    // Another user never sees the job.
    const { accessToken: other } = await c.login("engineer");
    assert.deepEqual((await c.call("GET", "/api/hj212-service/exports", { token: other })).body.data, []);
    assert.equal((await c.call("DELETE", `/api/hj212-service/exports/${id}`, { token })).status, 200);
    assert.deepEqual((await c.call("GET", "/api/hj212-service/exports", { token })).body.data, []);

    const foreign = await c.call("POST", "/api/hj212-service/exports", { token, body: { ...body, mnNumbers: ["32041200000003"] } });
    assert.equal(foreign.body.errorCode, "STATION_ACCESS_DENIED");
  }));

test("a quick command's answer goes from sent to QnRtn to ExeRtn", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const catalogue = (await c.call("GET", "/api/hj212-service/quick-commands", { token })).body.data;
    const info = catalogue.find((x: any) => x.id === "get-info");
    assert.equal(info.fields[1].dependsOn, "PolId");
    const exec = await c.call("POST", "/api/hj212-service/quick-commands/execute", { token, body: { commandId: "get-realtime", mnNumbers: [MN, "32041200000003"], params: {} } });
    const { results, summary } = exec.body.data;
    assert.deepEqual(summary, { sent: 2, offline: 0, total: 2 });
    const qn = results[0].qn;
    assert.match(results[0].frame, /^##\d{4}QN=\d{17};ST=32;CN=2011;PW=\*{6};MN=32011600000001;/);
    const status = async () => (await c.call("GET", `/api/hj212-service/quick-commands/status?qn=${qn}`, { token })).body.data;
    assert.equal((await status()).status, "unknown");
    await c.control("POST", "/clock/advance", { ms: 2000 });
    assert.deepEqual(await status(), { status: "ACKNOWLEDGED", qnRtn: 1 });
    await c.control("POST", "/clock/advance", { ms: 3000 });
    const done = await status();
    assert.equal(done.exeRtn, 1);
    assert.equal(done.dataStatus, "COMPLETED_WITH_DATA");
    assert.equal(done.dataRaw.length, 1);
    assert.ok(done.persistedRowCount > 0);

    const bad = await c.call("POST", "/api/hj212-service/quick-commands/execute", { token, body: { commandId: "set-time", mnNumbers: [MN], params: { SystemTime: "2024-05-01" } } });
    assert.equal(bad.status, 422);
    assert.equal((await c.call("GET", "/api/hj212-service/quick-commands/status?qn=nope", { token })).body.data.status, "unknown");
  }));

test("alerts are acknowledged and resolved by permitted users, and end up in the history", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("station.manager");
    const active = (await c.call("GET", "/api/hj212-service/alerts/records/active", { token })).body.data;
    assert.deepEqual(active.map((a: any) => [a.id, a.status, a.alertLevel, a.alertType]), [[1, "ACTIVE", "ALERT", "THRESHOLD_EXCEED"], [2, "ACKNOWLEDGED", "WARNING", "THRESHOLD_WARNING"]]);
    assert.equal(active[0].monitoringFactors, "COD");

    const ack = await c.call("POST", "/api/hj212-service/alerts/records/1/acknowledge", { token, body: { note: "已安排复核" } });
    assert.equal(ack.body.data.status, "ACKNOWLEDGED");
    assert.equal(ack.body.data.isAcknowledged, true);
    assert.equal(ack.body.data.lastOperator, "刘佳");
    assert.equal((await c.call("POST", "/api/hj212-service/alerts/records/1/acknowledge", { token, body: {} })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const resolved = await c.call("POST", "/api/hj212-service/alerts/records/1/resolve", { token, body: {} });
    assert.equal(resolved.body.data.status, "RESOLVED");

    const history = (await c.call("GET", "/api/hj212-service/alerts/records/history?page=0&size=20", { token })).body.data;
    assert.ok(history.content.some((a: any) => a.id === 1 && a.status === "RESOLVED"));
    const closed = (await c.call("GET", "/api/hj212-service/alerts/records/history?status=CLOSED&page=0&size=20", { token })).body.data;
    assert.ok(closed.content.length > 0 && closed.content.every((a: any) => a.status === "CLOSED"));
    const atStation = (await c.call("GET", "/api/hj212-service/alerts/records/history?stationCode=ST-JS-0001&page=0&size=20", { token })).body.data;
    assert.deepEqual([...new Set(atStation.content.map((a: any) => a.mnNumber))], ["32011600000001"]);

    const { accessToken: viewer } = await c.login("viewer");
    assert.equal((await c.call("POST", "/api/hj212-service/alerts/records/3/resolve", { token: viewer, body: {} })).body.errorCode, "ACCESS_DENIED");
  }));

test("station rules are written with their recipients; global rules are read-only", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("station.manager");
    const rules = (await c.call("GET", "/api/hj212-service/alerts/rules", { token })).body.data;
    assert.deepEqual(rules.map((r: any) => r.id), [1, 2, 3]);
    assert.equal((await c.call("PUT", "/api/hj212-service/alerts/rules/1", { token, body: rules[0] })).body.errorCode, "ACCESS_DENIED");

    const rule = { stationCode: "ST-JS-0001", mnNumber: MN, deviceCode: "DEV-00001", monitoringFactors: "COD", dataType: "REALTIME", thresholdValue: 60, warningPercent: 80, alertLevel: "ALERT" };
    const wrongMn = await c.call("POST", "/api/hj212-service/alerts/rules", { token, body: { ...rule, mnNumber: "32041200000003" } });
    assert.equal(wrongMn.body.message, "企业端仅可配置本站点告警规则，请选择站点和有效 MN");
    const created = (await c.call("POST", "/api/hj212-service/alerts/rules", { token, body: rule })).body.data;
    assert.equal(created.stationCode, "ST-JS-0001");
    assert.equal(created.stagnationHours, 6);
    const updated = (await c.call("PUT", `/api/hj212-service/alerts/rules/${created.id}`, { token, body: { ...created, isEnabled: false } })).body.data;
    assert.equal(updated.isEnabled, false);

    const recipients = (await c.call("GET", "/api/hj212-service/alerts/rules/3/recipients", { token })).body.data;
    assert.equal(recipients.length, 3);
    const badChannel = await c.call("POST", "/api/hj212-service/alerts/rules/3/recipients", { token, body: { recipientType: "ROLE", recipientRole: "ROLE_OPERATOR", notificationChannels: "[]" } });
    assert.equal(badChannel.status, 422);
    const added = (await c.call("POST", "/api/hj212-service/alerts/rules/3/recipients", { token, body: { recipientType: "ROLE", recipientRole: "ROLE_OPERATOR", priority: 3, notificationChannels: '["SYSTEM"]' } })).body.data;
    const off = (await c.call("PUT", `/api/hj212-service/alerts/recipients/${added.id}/status`, { token, body: { isEnabled: false, updatedBy: "系统管理员" } })).body.data;
    assert.equal(off.isEnabled, false);
    assert.equal((await c.call("DELETE", `/api/hj212-service/alerts/recipients/${added.id}`, { token })).status, 200);
    assert.equal((await c.call("DELETE", `/api/hj212-service/alerts/rules/${created.id}`, { token })).status, 200);

    const sw = await c.call("PUT", "/api/hj212-service/alerts/stations/ST-JS-0001/switch", { token, body: { enabled: false } });
    assert.equal(sw.body.data.enabled, false);
    assert.equal((await c.call("PUT", "/api/hj212-service/alerts/stations/ST-JS-0003/switch", { token, body: { enabled: false } })).body.errorCode, "STATION_ACCESS_DENIED");
  }));
