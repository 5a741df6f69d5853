import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

test("work order start and completion belong to the assignee; completion needs every item and its ledger link", () =>
  withSim({}, async (c) => {
    const eng = await c.login("engineer");
    const admin = await c.login("ops.admin");
    const call = (method: string, path: string, body?: unknown, token = eng.accessToken) => c.call(method, `/api/task-service${path}`, { token, body });
    assert.equal((await call("POST", "/workflows/1/start", {}, admin.accessToken)).body.errorCode, "ASSIGNEE_SCOPE_DENIED");
    const started = await call("POST", "/workflows/1/start", {});
    assert.equal(started.body.data.flowStatus, "RUNNING");
    assert.equal(started.body.data.version, 2);
    assert.equal((await call("POST", "/workflows/1/start", {})).body.errorCode, "INVALID_WORKFLOW_STATE");
    assert.equal((await call("POST", "/workflows/1/complete", { remarks: "" })).body.errorCode, "INVALID_WORKFLOW_STATE", "open items block completion");
    const items = (await call("GET", "/workflows/1/items")).body.data;
    for (const it of items) {
      const done = await call("POST", `/workflow-items/${it.id}/complete`, { resultState: it.resultType === "N_NUMERIC" ? null : 1, actualValue: it.resultType === "N_NUMERIC" ? "12" : null, remarks: "" });
      assert.equal(done.body.data.status, "DONE");
      // a value outside the item's range is judged abnormal by the server
      if (it.resultType === "N_NUMERIC") assert.equal(done.body.data.resultState, 0);
    }
    assert.equal((await call("POST", `/workflow-items/${items[3].id}/complete`, { actualValue: "abc" })).body.errorCode, "VALIDATION_FAILED");
    const issues = (await call("GET", "/workflows/1/completion-details")).body.data;
    assert.deepEqual(issues.map((i: any) => [i.itemId, i.reason]), [[items[0].id, "缺少关联台账"]]);
    assert.equal((await call("POST", "/workflows/1/complete", { remarks: "" })).body.errorCode, "BUSINESS_RULE_VIOLATION");
    const calibration = (await c.call("GET", "/api/station-service/calibrations?page=0&size=1", { token: eng.accessToken })).body.data.content[0];
    const link = await call("POST", "/workflow-record-links", { workflowId: 1, itemId: items[0].id, recordType: "calibration", recordId: calibration.id });
    assert.equal(link.body.data.recordNumber, calibration.recordNumber);
    const done = await call("POST", "/workflows/1/complete", { remarks: "完成" });
    assert.equal(done.body.data.workflow.flowStatus, "FINISHED");
    const records = (await call("GET", "/inspection-records?page=0&size=20")).body.data;
    const rec = records.content[0];
    assert.equal(rec.recordNumber, done.body.data.inspectionRecordNumber, "the finished round left its inspection record");
    assert.equal(rec.workflowNo, started.body.data.workflowNo);
    assert.deepEqual([rec.totalCheckCount, rec.completedCheckCount, rec.abnormalCheckCount], [items.length, items.length, items.filter((i: any) => i.resultType === "N_NUMERIC").length]);
    const pdf = await c.call("GET", `/api/task-service/inspection-records/${rec.recordNumber}/pdf`, { token: eng.accessToken });
    assert.equal(pdf.headers.get("content-type"), "application/pdf");
    assert.equal(pdf.raw.subarray(0, 5).toString(), "%PDF-");
  }));

test("check-out answers that it needs confirmation while the control asks for it, and then checks out", () =>
  withSim({}, async (c) => {
    const eng = await c.login("engineer");
    const out = () => c.call("POST", "/api/task-service/check-ins/check-out", { token: eng.accessToken, body: { stationCode: "ST-JS-0001", latitude: 32.26, longitude: 118.84, completeWorkflowIds: [] } });
    await c.control("POST", "/check-out/confirmation", { count: 1 });
    const held = await out();
    assert.deepEqual([held.body.data.checkedOut, held.body.data.requiresConfirmation], [false, true]);
    assert.equal(held.body.message, "出站位置距站点较远，需运维主管确认");
    const done = await out();
    assert.deepEqual([done.body.data.checkedOut, done.body.data.requiresConfirmation], [true, false]);
    assert.equal((await out()).body.errorCode, "INVALID_WORKFLOW_STATE");
  }));

