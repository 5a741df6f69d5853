import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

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
