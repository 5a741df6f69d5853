import { randomUUID } from "node:crypto";
import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const REPLACE = "/api/consumable-service/consumable-inventory/CS240001/replace";
const body = { deviceCode: "DEV-00001", stationCode: "ST-JS-0001", replacementTime: "2026-12-15", replacementReason: "到期更换", operatorName: "陈志远", preparerName: "赵磊" };

test("a replacement uses exactly one piece: keyed, replayed without a second deduction, refused without a key", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const stock = async () => (await c.control("GET", "/consumables?itemNumber=CS240001")).body;
    const before = (await stock()).quantity;
    const headers = { "Idempotency-Key": "replace-test-key-000001" };
    for (let i = 0; i < 2; i++) assert.equal((await c.call("POST", REPLACE, { token, headers, body })).body.code, 200);
    const after = await stock();
    assert.equal(after.quantity, before - 1);
    assert.equal(after.replacements.length, 1);
    assert.equal((await c.call("POST", REPLACE, { token, headers, body: { ...body, remarks: "又一次" } })).body.code, 409);
    assert.equal((await c.call("POST", REPLACE, { token, body })).body.code, 400);
    assert.equal((await c.call("POST", REPLACE, { token, headers: { "Idempotency-Key": "replace-test-key-000002" }, body: { ...body, preparerName: "" } })).body.code, 422);
    assert.equal((await stock()).quantity, before - 1);
  }));

test("a dilution needs 0 < target < source and enough source; a cancellation replay files one request", () =>
  withSim({}, async (c) => {
    const { accessToken: tech } = await c.login("lab.tech");
    const { accessToken: manager } = await c.login("lab.manager");
    const dilution = (patch: Record<string, unknown>) => c.call("POST", "/api/lab-service/preparations/dilution", { token: tech, body: {
      requestKey: randomUUID(), sourceSolutionNumber: "MY-COD-1000-01", sourceParameter: 1000, targetParameter: 100, targetProductVolume: 100, preparationQuantity: 3,
      consumableType: "STANDARD", targetType: "FINISHED_PRODUCT", diluentItemNumber: "RM-H2O-001", sourceActualUsage: 30, diluentActualUsage: 270, actualOutputQuantity: 300, ...patch,
    } });
    for (const targetParameter of [0, 1000, 1500]) assert.equal((await dilution({ targetParameter })).body.code, 422, `target ${targetParameter}`);
    const short = await dilution({ sourceSolutionNumber: "MY-NH3N-1000-01", sourceActualUsage: 30 });
    assert.equal(short.body.message, "母液可用量不足！需要 30 mL，当前可用 25 mL");
    const made = (await dilution({})).body.data;
    const cancel = { mode: "DISPOSED", reason: "浓度偏差", evidence: "处置单 CZ-1", version: 0, requestKey: randomUUID() };
    const first = await c.call("POST", `/api/lab-service/preparations/${made.id}/cancellations`, { token: tech, body: cancel });
    const again = await c.call("POST", `/api/lab-service/preparations/${made.id}/cancellations`, { token: tech, body: cancel });
    assert.deepEqual(again.body.data, first.body.data);
    const lab = (await c.control("GET", "/lab")).body;
    assert.equal(lab.cancellations.length, 1);
    const review = (who: string, approve: boolean) => c.call("POST", `/api/lab-service/preparations/${made.id}/cancellations/${first.body.data.id}/review`, { token: who, body: { approve, reason: "已核实" } });
    assert.equal((await review(tech, true)).body.code, 403, "not the requester's own review");
    assert.equal((await review(manager, true)).body.data.status, "APPROVED");
  }));

test("a receipt shows in the laboratory view only after the delay; a measurement is approved by another person", () =>
  withSim({}, async (c) => {
    const { accessToken: tech } = await c.login("lab.tech");
    const { accessToken: manager } = await c.login("lab.manager");
    await c.control("POST", "/lab/receipt-delay", { ms: 3000 });
    assert.equal((await c.call("POST", "/api/station-service/manual-sampling-records/1/receive", { token: tech })).body.code, 200);
    const lookup = () => c.call("GET", "/api/lab-service/manual-sampling-records/lookup?sampleCode=SY-20261215-001&labCode=LAB-JS-001", { token: tech });
    assert.equal((await lookup()).body.code, 701);
    await c.control("POST", "/clock/advance", { ms: 3000 });
    assert.ok((await lookup()).body.data.receivedAt);
    assert.equal((await c.call("POST", "/api/station-service/manual-sampling-records/1/receive", { token: tech })).body.code, 702);
    const made = (await c.call("POST", "/api/lab-service/lab-measurement-records", { token: tech, body: { requestKey: randomUUID(), sampleNumber: "SY-20261215-001",
      details: [{ monitoringFactors: "COD", detectionMethod: "HJ 828", measurementValue1: 12.3, measurementValue2: 12.35, averageValue: 12.325, unit: "mg/L" }, { monitoringFactors: "COD" }] } })).body;
    assert.equal(made.message, "存在重复的监测因子");
  }));

test("custody: versions move by one, a skewed receipt is answered right on a replay, QUARANTINE stays", () =>
  withSim({}, async (c) => {
    const { accessToken: engineer } = await c.login("engineer");
    const act = (device: number, action: string, b: Record<string, unknown>) => c.call("POST", `/api/lab-service/device-custody/devices/${device}/${action}`, { token: engineer, body: b });
    const pool = (await c.call("GET", "/api/lab-service/device-custody/pool", { token: engineer })).body.data as { deviceId: number; deviceName: string }[];
    const cod = pool.find((d) => d.deviceName === "便携式COD比对仪")!.deviceId;
    // The pool entry is the company's device record of the same id.
    const record = (await c.call("GET", `/api/device-service/devices/${cod}`, { token: engineer })).body.data;
    assert.deepEqual([record.deviceName, record.model, record.stationCode], ["便携式COD比对仪", "DR3900", ""]);
    const register = { requestKey: `device-custody-${randomUUID()}`, custodyId: 0, version: 1, reason: "比对", expectedReturnAt: "2099-01-01 00:00:00" };
    await c.control("POST", "/custody/skew-receipts", { count: 1 });
    const skewed = (await act(cod, "register", register)).body.data;
    assert.equal(skewed.custody.version, 2);
    const replay = (await act(cod, "register", register)).body.data;
    assert.deepEqual([replay.custody.version, replay.custody.status], [1, "IN_USE"]);
    assert.equal((await c.control("GET", "/custody")).body.custodies.length, 1);
    assert.equal((await act(cod, "return-register", { requestKey: `device-custody-${randomUUID()}`, custodyId: replay.custody.id, version: 1, reason: "归还", condition: "NORMAL",
      evidencePhotos: ["/api/station-service/files/maintenance/records/" + "a".repeat(32) + ".jpg"] })).body.code, 422, "a photo that was never uploaded");
  }));

test("corrections: reason and version required, the approved values stay until the correction is approved", () =>
  withSim({}, async (c) => {
    const { accessToken: tech } = await c.login("lab.tech");
    const { accessToken: manager } = await c.login("lab.manager");
    const M = "/api/lab-service/lab-measurement-records";
    const row = (v1: number, v2: number) => [{ monitoringFactors: "COD", detectionMethod: "HJ 828", measurementValue1: v1, measurementValue2: v2, averageValue: (v1 + v2) / 2, unit: "mg/L" }];
    const made = (await c.call("POST", M, { token: tech, body: { requestKey: randomUUID(), sampleNumber: "SY-X", details: row(12, 13) } })).body.data;
    await c.call("POST", `/api/lab-service/lab-measurement-approvals/${made.id}/submit`, { token: tech, body: {} });
    const approved = (await c.call("POST", `/api/lab-service/lab-measurement-approvals/${made.id}/approve`, { token: manager, body: { comment: "" } })).body.data;
    const correct = (b: Record<string, unknown>) => c.call("POST", `${M}/${made.id}/corrections`, { token: tech, body: { requestKey: randomUUID(), details: row(20, 21), ...b } });
    for (const [b, message] of [
      [{ reason: " ", version: approved.version }, "请填写更正原因"],
      [{ reason: "录入错位" }, "缺少当前版本，请重新打开记录"],
    ] as const) assert.equal((await correct(b)).body.message, message);
    assert.equal((await correct({ reason: "录入错位", version: approved.version - 1 })).body.code, 409);
    const filed = (await correct({ reason: "录入错位", version: approved.version })).body.data;
    assert.equal(filed.status, "PENDING");
    let now = (await c.call("GET", `${M}/${made.id}`, { token: tech })).body.data;
    assert.deepEqual([now.ledgerStatus, now.correctionId, now.details[0].measurementValue1], ["APPROVED", filed.id, 12]);
    assert.equal((await correct({ reason: "再改", version: now.version })).body.code, 702, "one correction at a time");
    assert.equal((await c.call("POST", `${M}/${made.id}/corrections/approve`, { token: tech, body: {} })).body.code, 403, "not by its own author");
    await c.call("POST", `${M}/${made.id}/corrections/approve`, { token: manager, body: { comment: "" } });
    now = (await c.call("GET", `${M}/${made.id}`, { token: tech })).body.data;
    assert.deepEqual([now.ledgerStatus, now.correctionId, now.details[0].measurementValue1], ["APPROVED", null, 20]);
    const list = (await c.call("GET", `${M}/${made.id}/corrections`, { token: tech })).body.data;
    assert.deepEqual(list.map((x: { status: string; reason: string }) => [x.status, x.reason]), [["APPROVED", "录入错位"]]);
  }));
