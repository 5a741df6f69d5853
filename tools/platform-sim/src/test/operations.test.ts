import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

test("ledger writes: idempotent create, version-checked update and delete", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const key = "b3c1f0e2-7a4d-4e8f-9c21-5d6e7f809a1b";
    const create = () => c.call("POST", "/api/station-service/repairs", { token, headers: { "Idempotency-Key": key }, body: { stationCode: "ST-JS-0001", deviceCode: "DEV-00001", faultDescription: "流通池漏液" } });
    const first = await create();
    assert.equal(first.status, 200);
    assert.equal(first.body.data.replayed, false);
    const again = await create();
    assert.equal(again.body.data.id, first.body.data.id);
    assert.equal(again.body.data.replayed, true);

    const noKey = await c.call("POST", "/api/station-service/repairs", { token, body: { stationCode: "ST-JS-0001" } });
    assert.equal(noKey.status, 400);
    const badKey = await c.call("POST", "/api/station-service/repairs", { token, headers: { "Idempotency-Key": "short" }, body: { stationCode: "ST-JS-0001" } });
    assert.equal(badKey.status, 400);
    const foreign = await c.call("POST", "/api/station-service/calibrations", { token, body: { stationCode: "ST-ZJ-0001" } });
    assert.equal(foreign.body.errorCode, "STATION_ACCESS_DENIED");

    const id = first.body.data.id;
    const stale = await c.call("PUT", `/api/station-service/repairs/${id}`, { token, body: { version: 0, faultDescription: "x" } });
    assert.equal(stale.status, 409);
    assert.equal(stale.body.errorCode, "CONFLICT");
    const updated = await c.call("PUT", `/api/station-service/repairs/${id}`, { token, body: { version: 1, faultDescription: "流通池漏液，已更换密封圈" } });
    assert.equal(updated.body.data.version, 2);
    assert.equal(updated.body.data.faultDescription, "流通池漏液，已更换密封圈");
    assert.equal((await c.call("DELETE", `/api/station-service/repairs/${id}?version=1`, { token })).status, 409);
    assert.equal((await c.call("DELETE", `/api/station-service/repairs/${id}?version=2`, { token })).status, 200);
    assert.equal((await c.call("GET", `/api/station-service/repairs/${id}`, { token })).body.errorCode, "RESOURCE_NOT_FOUND");
  }));

test("work order start and completion belong to the assignee", () =>
  withSim({}, async (c) => {
    const eng = await c.login("engineer");
    const admin = await c.login("ops.admin");
    assert.equal((await c.call("POST", "/api/task-service/workflows/1/start", { token: admin.accessToken })).body.errorCode, "ASSIGNEE_SCOPE_DENIED");
    const started = await c.call("POST", "/api/task-service/workflows/1/start", { token: eng.accessToken });
    assert.equal(started.body.data.flowStatus, "RUNNING");
    assert.equal((await c.call("POST", "/api/task-service/workflows/1/start", { token: eng.accessToken })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const done = await c.call("POST", "/api/task-service/workflows/1/complete", { token: eng.accessToken });
    assert.equal(done.body.data.flowStatus, "FINISHED");
    const records = (await c.call("GET", "/api/task-service/inspection-records?page=0&size=20", { token: eng.accessToken })).body.data;
    assert.ok(records.content.some((r: any) => r.id === 1), "the finished work order left its inspection record");
    const pdf = await c.call("GET", `/api/task-service/inspection-records/${records.content[0].recordNumber}/pdf`, { token: eng.accessToken });
    assert.equal(pdf.headers.get("content-type"), "application/pdf");
    assert.equal(pdf.raw.subarray(0, 5).toString(), "%PDF-");
  }));
