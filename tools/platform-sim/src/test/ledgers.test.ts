import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim, type Client } from "./helpers.js";

const S = "/api/station-service";
const repairBody = { stationCode: "ST-JS-0001", deviceCode: "DEV-00001", deviceName: "COD在线分析仪", maintenanceType: "CORRECTIVE", maintenanceContent: "流通池漏液", maintainer: "U1003", startTime: "2026-12-01T09:00:00", entryMode: "NORMAL" };
const calibrationBody = {
  stationCode: "ST-JS-0001", deviceCode: "DEV-00002", deviceName: "氨氮在线分析仪", calibrationTime: "2026-12-01 10:00:00", calibrationType: "MANUAL",
  calibrationMethod: "MULTI_POINT_CALIBRATION", monitoringFactors: "w21003", factorName: "氨氮", standardSubstance: "氨氮标准溶液", isPassed: true,
  zeroCalibrationParameter: 0, rangeCalibrationParameter: 10, zeroSignalValue: 0.012, rangeSignalValue: 1.012, calibrationSlope: 0.1, calibrationIntercept: 0.012,
  ledgerStatus: "DRAFT", entryMode: "NORMAL",
};
const key = (n: number) => `key-${String(n).padStart(4, "0")}-7a4d-4e8f-9c21`;

async function post(c: Client, token: string, path: string, body: unknown, k?: string) {
  return c.call("POST", `${S}/${path}`, { token, body, headers: k ? { "Idempotency-Key": k } : {} });
}

test("ledger creation is idempotent: a replay answers the same record, other content under the same key is refused", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const first = await post(c, token, "repairs", repairBody, key(1));
    assert.equal(first.status, 200, JSON.stringify(first.body));
    const again = await post(c, token, "repairs", repairBody, key(1));
    assert.deepEqual(again.body.data, first.body.data);
    const other = await post(c, token, "repairs", { ...repairBody, maintenanceContent: "别的" }, key(1));
    assert.equal(other.body.errorCode, "CONFLICT");
    const cases: [string, string | undefined, unknown, string][] = [
      ["no key", undefined, repairBody, "BAD_REQUEST"],
      ["short key", "short", repairBody, "BAD_REQUEST"],
      ["foreign station", key(2), { ...repairBody, stationCode: "ST-ZJ-0001" }, "STATION_ACCESS_DENIED"],
      ["a field the record does not have", key(3), { ...repairBody, faultDescription: "x" }, "BAD_REQUEST"],
    ];
    for (const [name, k, body, want] of cases) assert.equal((await post(c, token, "repairs", body, k)).body.errorCode, want, name);
    const all = (await c.control("GET", "/ledgers?category=MAINTENANCE")).body.records;
    assert.equal(all.filter((r: any) => r.maintenanceContent === "流通池漏液").length, 1);
  }));

test("updates and deletions carry the version; content under approval does not change; cleared fields are emptied", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const made = (await post(c, token, "calibrations", calibrationBody, key(10))).body.data;
    assert.equal(made.version, 0);
    const put = (version: unknown, body: object) => c.call("PUT", `${S}/calibrations/${made.id}`, { token, body: { version, ...body } });
    assert.equal((await put(undefined, { remarks: "x" })).body.errorCode, "BAD_REQUEST");
    assert.equal((await put(5, { remarks: "x" })).body.errorCode, "CONFLICT");
    const cleared = (await put(0, { remarks: "复核", clearFields: ["rangeSignalValue", "calibrationSlope"] })).body.data;
    assert.deepEqual([cleared.version, cleared.remarks, cleared.rangeSignalValue, cleared.calibrationSlope, cleared.zeroSignalValue], [1, "复核", null, null, 0.012]);
    const completed = (await put(1, { ledgerStatus: "COMPLETED", rangeSignalValue: 1.012 })).body.data;
    assert.equal(completed.ledgerStatus, "COMPLETED");
    // completed content waits for approval: no further edits, no deletion
    assert.equal((await put(2, { remarks: "改" })).body.errorCode, "INVALID_WORKFLOW_STATE");
    assert.equal((await c.call("DELETE", `${S}/calibrations/${made.id}?version=2`, { token })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const draft = (await post(c, token, "calibrations", calibrationBody, key(11))).body.data;
    assert.equal((await c.call("DELETE", `${S}/calibrations/${draft.id}?version=1`, { token })).status, 409);
    assert.equal((await c.call("DELETE", `${S}/calibrations/${draft.id}?version=0`, { token })).status, 200);
    assert.equal((await c.call("GET", `${S}/calibrations/${draft.id}`, { token })).body.errorCode, "RESOURCE_NOT_FOUND");
  }));

test("a repair completes only with a real result; its editability follows ledger and repair status", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    assert.equal((await post(c, token, "repairs", { ...repairBody, completion: { result: "PENDING" } }, key(20))).body.errorCode, "VALIDATION_FAILED");
    const done = (await post(c, token, "repairs", { ...repairBody, completion: { result: "FIXED" } }, key(21))).body.data;
    assert.deepEqual([done.status, done.result, done.ledgerStatus], ["COMPLETED", "FIXED", "COMPLETED"]);
    assert.equal((await c.call("PUT", `${S}/repairs/${done.id}`, { token, body: { version: done.version, remarks: "x" } })).body.errorCode, "INVALID_WORKFLOW_STATE");
    assert.equal((await c.call("PUT", `${S}/repairs/${done.id}`, { token, body: { remarks: "x" } })).body.message, "缺少原维修版本，请刷新核对后保存");
    const { accessToken: qc } = await c.login("qc.inspector");
    const accepted = (await c.call("POST", `${S}/repairs/${done.id}/accept`, { token: qc, body: { version: done.version } })).body.data;
    assert.equal(accepted.status, "ACCEPTED");
  }));

test("a connection dropped after the commit leaves exactly one record, found by a replay of the same request", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    await c.control("POST", "/faults", { path: "/api/station-service/repairs", method: "POST", drop: true, afterCommit: true });
    await assert.rejects(post(c, token, "repairs", repairBody, key(30)));
    const replay = await post(c, token, "repairs", repairBody, key(30));
    assert.equal(replay.status, 200);
    const all = (await c.control("GET", "/ledgers?category=MAINTENANCE")).body.records;
    assert.deepEqual(all.filter((r: any) => r.maintenanceContent === "流通池漏液").map((r: any) => r.id), [replay.body.data.id]);
  }));

test("exception handling steps run in order and check the version", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const body = { stationCode: "ST-JS-0001", stationName: "", deviceCode: "DEV-00001", deviceName: "COD在线分析仪", exceptionType: "DEVICE_MALFUNCTION", exceptionLevel: "HIGH", description: "分析仪报警，无法出数据", exceptionTime: "2026-12-01 08:00", currentUser: "陈志远", ledgerStatus: "DRAFT" };
    let rec = (await post(c, token, "exceptions", body, key(40))).body.data;
    assert.deepEqual([rec.status, rec.unit, rec.remarks], ["PENDING", "", ""]);
    const step = (name: string, extra: object = {}) => c.call("PATCH", `${S}/exceptions/${rec.id}/${name}`, { token, body: { version: rec.version, ...extra } });
    assert.equal((await step("resolve")).body.errorCode, "INVALID_WORKFLOW_STATE");
    rec = (await step("assign", { assignee: "U1003" })).body.data;
    rec = (await step("start")).body.data;
    assert.equal(rec.status, "IN_PROGRESS");
    assert.equal((await c.call("PATCH", `${S}/exceptions/${rec.id}/resolve`, { token, body: { version: 0 } })).body.errorCode, "CONFLICT");
    rec = (await step("resolve")).body.data;
    rec = (await step("close")).body.data;
    assert.equal(rec.status, "COMPLETED");
  }));

test("ledger approval: submit with the version, decided by a reviewer of the organisation in the centre; recall; cancel of an unsynchronised submission", () =>
  withSim({}, async (c) => {
    const { accessToken: eng } = await c.login("engineer");
    const { accessToken: qc } = await c.login("qc.inspector");
    let rec = (await post(c, eng, "calibrations", { ...calibrationBody, ledgerStatus: "COMPLETED" }, key(50))).body.data;
    const id = { businessType: "LEDGER", ledgerCategory: "CALIBRATION", businessId: rec.recordNumber, stationCode: rec.stationCode };
    const L = `${S}/ledger-approval`;
    assert.equal((await c.call("POST", `${L}/submit`, { token: eng, body: id })).body.errorCode, "BAD_REQUEST");
    assert.equal((await c.call("POST", `${L}/submit`, { token: eng, body: { ...id, expectedVersion: 7 } })).body.errorCode, "CONFLICT");
    const sub = (await c.call("POST", `${L}/submit`, { token: eng, body: { ...id, expectedVersion: rec.version, title: "校准记录审批 - 氨氮在线分析仪" } })).body.data;
    assert.equal(sub.ledgerStatus, "IN_APPROVAL");
    assert.equal(sub.submissionPending, false);
    assert.ok(sub.approvalId && sub.submissionKey);
    // the submitter does not see it as pending; the inspector does
    const pendingFor = async (token: string) => (await c.call("GET", "/api/approval-service/approvals/pending?page=1&size=20", { token })).body.data.records.map((a: any) => a.approvalId);
    assert.ok(!(await pendingFor(eng)).includes(sub.approvalId));
    assert.ok((await pendingFor(qc)).includes(sub.approvalId));
    const ctxAnswer = (await c.call("GET", `/api/approval-service/approvals/${sub.approvalId}/action-context`, { token: qc })).body.data;
    assert.equal(ctxAnswer.submissionKey, sub.submissionKey);
    const approve = (body: object) => c.call("POST", `/api/approval-service/approvals/${sub.approvalId}/approve`, { token: qc, body: { operator: "U1007", operatorName: "黄婷", comment: "批准", ...body } });
    assert.equal((await approve({ submissionKey: "other", expectedVersion: ctxAnswer.version })).body.errorCode, "CONFLICT");
    const decided = (await approve({ submissionKey: ctxAnswer.submissionKey, expectedVersion: ctxAnswer.version })).body.data;
    assert.equal(decided.status, "APPROVED");
    rec = (await c.call("GET", `${S}/calibrations/${rec.id}`, { token: eng })).body.data;
    assert.equal(rec.ledgerStatus, "APPROVED");
    const history = (await c.call("GET", `/api/approval-service/approvals/${sub.approvalId}/history`, { token: eng })).body.data;
    assert.deepEqual(history.map((h: any) => h.action), ["SUBMIT", "APPROVE", "COMPLETED"]);

    // recall by the submitter: the record comes back withdrawn
    const second = (await post(c, eng, "calibrations", { ...calibrationBody, ledgerStatus: "COMPLETED" }, key(51))).body.data;
    const id2 = { ...id, businessId: second.recordNumber };
    const sub2 = (await c.call("POST", `${L}/submit`, { token: eng, body: { ...id2, expectedVersion: second.version } })).body.data;
    assert.equal((await c.call("POST", `${L}/recall`, { token: eng, body: { ...id2, approvalId: sub2.approvalId, submissionKey: sub2.submissionKey, comment: "" } })).body.errorCode, "VALIDATION_FAILED");
    const recalled = (await c.call("POST", `${L}/recall`, { token: eng, body: { ...id2, approvalId: sub2.approvalId, submissionKey: sub2.submissionKey, comment: "数据有误" } })).body.data;
    assert.deepEqual([recalled.ledgerStatus, recalled.approvalStatus], ["WITHDRAWN", "WITHDRAWN"]);

    // a submission held before synchronisation has a key but no approval, and can be cancelled
    await c.control("POST", "/ledger-approval/hold", { count: 1 });
    const third = (await post(c, eng, "calibrations", { ...calibrationBody, ledgerStatus: "COMPLETED" }, key(52))).body.data;
    const id3 = { ...id, businessId: third.recordNumber };
    const held = (await c.call("POST", `${L}/submit`, { token: eng, body: { ...id3, expectedVersion: third.version } })).body.data;
    assert.deepEqual([held.ledgerStatus, held.approvalId, held.submissionPending], ["IN_REVIEW", "", true]);
    const state = (await c.call("POST", `${L}/submission`, { token: eng, body: { ...id3, expectedVersion: held.version } })).body.data;
    assert.equal(state.canCancelPending, true);
    const cancelled = (await c.call("POST", `${L}/cancel-pending`, { token: eng, body: { ...id3, submissionKey: held.submissionKey } })).body.data;
    assert.deepEqual([cancelled.cancelled, cancelled.submissionKey, cancelled.approvalId, cancelled.ledgerStatus], [true, held.submissionKey, "", "COMPLETED"]);
  }));

test("check-in state: the control checks a user in, out, or lets the check-in run out", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("qc.inspector");
    const status = async () => (await c.call("GET", "/api/task-service/check-ins/current-status", { token })).body.data;
    assert.equal((await status()).checkedIn, false);
    await c.control("POST", "/check-ins", { username: "qc.inspector", stationCode: "ST-JS-0004" });
    assert.deepEqual([(await status()).checkedIn, (await status()).stationCode], [true, "ST-JS-0004"]);
    await c.control("POST", "/check-ins", { username: "qc.inspector", state: "expired" });
    const expired = await status();
    const minutes = (Date.now() - Date.parse(expired.checkInTime.replace(" ", "T") + "+08:00")) / 60_000;
    assert.ok(minutes > 360, `checked in ${minutes} minutes ago`);
    await c.control("POST", "/check-ins", { username: "qc.inspector", state: "out" });
    assert.equal((await status()).checkedIn, false);
  }));

test("verification judgement: relative error against the standard, pH by absolute error", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const judge = async (factor: string, measured: string, reference: string) =>
      (await c.call("GET", `${S}/comparison-rules/evaluate?comparisonType=VERIFICATION&scene=VERIFICATION&monitoringFactor=${factor}&measuredValue=${measured}&referenceValue=${reference}&unit=mg%2FL`, { token })).body.data;
    const cod = await judge("w01018", "54", "50");
    assert.deepEqual([cod.relativeError, cod.errorType, cod.isPassed], [8, "PERCENTAGE", true]);
    assert.equal((await judge("w01018", "56", "50")).isPassed, false);
    const ph = await judge("w01001", "7.6", "7");
    assert.deepEqual([ph.errorType, ph.isPassed], ["ABSOLUTE", false]);
  }));

async function uploadLedgerFile(c: Client, token: string, fileKey: string, name: string, bytes = Buffer.from("image")) {
  const boundary = "----ledgertest";
  const raw = Buffer.concat([
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="fileKey"\r\n\r\n${fileKey}\r\n`),
    Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="${name}"\r\nContent-Type: application/octet-stream\r\n\r\n`),
    bytes,
    Buffer.from(`\r\n--${boundary}--\r\n`),
  ]);
  const res = await fetch(c.sim.url + `${S}/ledger-files/upload`, { method: "POST", headers: { "X-App-Client": "BUSINESS", Authorization: `Bearer ${token}`, "Content-Type": `multipart/form-data; boundary=${boundary}` }, body: raw });
  return (await res.json()) as { code: number; errorCode?: string; data: { url: string; name: string; fileKey: string } };
}

test("attachments uploaded under a batch key join the record saved with that key, once", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const batch = key(40);
    const photo = await uploadLedgerFile(c, token, batch, "现场.jpg");
    assert.match(photo.data.url, /^\/api\/station-service\/files\/maintenance\/records\/[0-9a-f]{32}\.jpg$/);
    const refused: [string, string, string][] = [["short batch key", "short", "a.jpg"], ["a file type not taken", key(41), "a.exe"]];
    for (const [name, k, file] of refused) assert.notEqual((await uploadLedgerFile(c, token, k, file)).code, 200, name);
    const made = await c.call("POST", `${S}/exceptions?fileKey=${batch}`, {
      token, headers: { "Idempotency-Key": key(42) },
      body: { stationCode: "ST-JS-0001", deviceCode: "DEV-00001", deviceName: "COD在线分析仪", exceptionType: "DEVICE_MALFUNCTION", exceptionLevel: "HIGH", description: "流通池漏液，仪器停止测量", exceptionTime: "2026-12-01 09:00", ledgerStatus: "DRAFT", currentUser: "陈志远" },
    });
    assert.deepEqual(made.body.data.attachments, [photo.data.url]);
    const served = await c.call("GET", photo.data.url, { token });
    assert.deepEqual([served.status, served.raw.toString()], [200, "image"]);
    // a bound batch neither takes more files nor joins a second record; an unknown one is refused
    assert.equal((await uploadLedgerFile(c, token, batch, "b.jpg")).errorCode, "VALIDATION_FAILED");
    const second = await post(c, token, `repairs?fileKey=${batch}`, repairBody, key(43));
    assert.equal(second.body.errorCode, "VALIDATION_FAILED");
    assert.equal((await post(c, token, `repairs?fileKey=${key(44)}`, repairBody, key(45))).body.errorCode, "VALIDATION_FAILED");
    // another batch joins an exception on update, after what it had
    const more = await uploadLedgerFile(c, token, key(46), "记录.pdf");
    const updated = await c.call("PUT", `${S}/exceptions/${made.body.data.id}?fileKey=${key(46)}`, { token, body: { version: 0, remarks: "补充照片" } });
    assert.deepEqual(updated.body.data.attachments, [photo.data.url, more.data.url]);
  }));

test("repair views: by status, overdue (open a day after it started) and the statistics agree", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const old = (await post(c, token, "repairs", { ...repairBody, startTime: "2020-01-01T09:00:00" }, key(60))).body.data;
    const recent = (await post(c, token, "repairs", { ...repairBody, startTime: "2099-01-01T09:00:00" }, key(61))).body.data;
    const oldDone = (await post(c, token, "repairs", { ...repairBody, startTime: "2020-01-01T09:00:00", completion: { result: "FIXED" } }, key(62))).body.data;
    const view = async (path: string) => (await c.call("GET", `${S}/repairs/${path}`, { token })).body;
    const overdue = (await view("overdue?page=0&size=100")).data.content.map((r: any) => r.id);
    assert.ok(overdue.includes(old.id));
    assert.ok(!overdue.includes(recent.id) && !overdue.includes(oldDone.id));
    assert.equal((await view("by-status")).errorCode, "BAD_REQUEST");
    const stats = (await view("statistics")).data;
    for (const status of ["DRAFT", "COMPLETED", "IN_PROGRESS"]) {
      const page = (await view(`by-status?status=${status}&page=0&size=100`)).data;
      assert.ok(page.content.every((r: any) => r.status === status), status);
      assert.equal(page.totalElements, stats.statusCounts[status] ?? 0, status);
    }
    assert.equal(stats.overdueCount, overdue.length);
    assert.equal(stats.totalCount, Object.values(stats.statusCounts as Record<string, number>).reduce((a, b) => a + b, 0));
  }));

test("a device's automatic calibration parameters, per configured factor", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const map = (device: string, factor: string) => c.call("GET", `/api/device-service/param-instances/device/${device}/purpose-map?monitoringFactor=${factor}`, { token });
    assert.deepEqual((await map("DEV-00001", "w01018")).body.data, { AUTO_CALIBRATION_CYCLE: "24", AUTO_CALIBRATION_CYCLE_UNIT: "h", AUTO_CALIBRATION_TIME: "02:00" });
    assert.equal((await map("DEV-00001", "a21026")).body.errorCode, "BAD_REQUEST");
    assert.notEqual((await map("DEV-NOPE", "w01018")).body.code, 200);
  }));
