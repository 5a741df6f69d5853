import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim, type Client } from "./helpers.js";

const CR = "/api/station-service/comparison-records";

async function draftSubmission(c: Client, token: string, requestId: string, value = 30) {
  const listed = (await c.call("GET", `${CR}?page=0&size=50&stationCode=ST-JS-0001&ledgerStatus=DRAFT`, { token })).body.data;
  const draft = listed.content[0];
  const item = draft.comparisonItems[0];
  const source = (await c.call("POST", "/api/station-service/measurement-records", {
    token, headers: { "Idempotency-Key": `${requestId}-m` }, body: { stationCode: "ST-JS-0001", deviceCode: draft.deviceCode, monitoringFactors: item.monitoringFactors, measurementTime: "2026-12-01 10:00:00", value },
  })).body.data;
  return {
    draft,
    body: {
      requestId, draftIdentity: `record:${draft.id}`, recordId: draft.id, expectedVersion: draft.version, workflowId: null, workflowItemId: null, action: "COMPLETE", fileKey: null,
      envelope: { record: draft, details: [{ deviceProjectId: item.deviceProjectId, monitoringFactors: item.monitoringFactors, detailType: "FORMAL", sequenceNumber: 1, sourceGroupKey: "g1",
        measurementTime: "2026-12-01 10:00:00", measuredValue: value, comparisonValue1: 31, sourceRef: { sourceType: "STATION_MEASUREMENT", sourceId: source.sourceId, versionId: source.versionId } }] },
      measurements: [],
    },
  };
}

test("a comparison submission is committed once per Idempotency-Key and its receipt can be read", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const key = "comparison-test-key-0001";
    const { draft, body } = await draftSubmission(c, token, key);
    const post = (b: unknown, k = key) => c.call("POST", `${CR}/local-submit`, { token, body: b, headers: { "Idempotency-Key": k } });

    assert.equal((await c.call("GET", `/api/station-service/ledger-creation-requests/comparison-local-submit/${key}`, { token })).body.errorCode, "RESOURCE_NOT_FOUND");
    const first = (await post(body)).body.data;
    assert.deepEqual(first, { id: draft.id, version: draft.version + 1, ledgerStatus: "COMPLETED", replayed: false });
    const again = (await post(body)).body.data;
    assert.deepEqual(again, { ...first, replayed: true });
    // the same key with other content is a conflict, not a second record
    assert.equal((await post({ ...body, action: "SCREENING" })).body.code, 409);
    assert.deepEqual((await c.call("GET", `/api/station-service/ledger-creation-requests/comparison-local-submit/${key}`, { token })).body.data, { requestState: "COMMITTED", requestKey: key });
    const pre = (await c.call("POST", `${CR}/local-submit/preflight`, { token, body })).body.data;
    assert.equal(pre.state, "ALREADY_SUBMITTED");

    const stored = (await c.call("GET", `${CR}/${draft.id}`, { token })).body.data;
    assert.equal(stored.details.length, 1);
    assert.equal(stored.details[0].detailResult, "PASSED");
    assert.equal(JSON.parse(stored.details[0].calculationSnapshot).rule.ruleCode, "CMP-COD");
    assert.equal(stored.isPassed, "Y");
  }));

test("the submission refuses a stale version, a key that is not the request id and details without their source", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const { body } = await draftSubmission(c, token, "comparison-test-key-0002");
    const post = (b: unknown, k: string) => c.call("POST", `${CR}/local-submit`, { token, body: b, headers: { "Idempotency-Key": k } });
    const cases: [string, unknown, string, number][] = [
      ["stale version", { ...body, expectedVersion: body.expectedVersion + 5 }, body.requestId, 409],
      ["key differs from requestId", body, "comparison-test-key-9999", 400],
      ["value without source", { ...body, envelope: { ...body.envelope, details: [{ ...body.envelope.details[0], sourceRef: null }] } }, body.requestId, 400],
      ["third envelope key", { ...body, envelope: { ...body.envelope, extra: 1 } }, body.requestId, 400],
    ];
    for (const [name, b, k, code] of cases) assert.equal((await post(b, k)).body.code, code, name);
    const pre = (await c.call("POST", `${CR}/local-submit/preflight`, { token, body: { ...body, expectedVersion: body.expectedVersion + 5 } })).body.data;
    assert.equal(pre.canSubmit, false);
    assert.equal(pre.differences[0].path, "expectedVersion");
  }));

test("record actions need their key and the current version; a rule keeps its sequence bounds", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const draft = (await c.call("GET", `${CR}?page=0&size=50&ledgerStatus=DRAFT`, { token })).body.data.content[0];
    const act = (v: unknown, k = "comparison-action-key-01") => c.call("POST", `${CR}/${draft.id}/complete-station`, { token, body: { version: v }, headers: { "Idempotency-Key": k } });
    assert.equal((await c.call("POST", `${CR}/${draft.id}/complete-station`, { token, body: { version: draft.version } })).body.code, 400);
    assert.equal((await act(draft.version + 1)).body.code, 409);
    const done = (await act(draft.version)).body.data;
    assert.equal(done.ledgerStatus, "COMPLETED");
    assert.equal(done.approvalScope, "FIELD_DATA");
    assert.equal((await act(draft.version)).body.data.replayed, true);
    assert.equal((await c.call("DELETE", `${CR}/${draft.id}?version=${done.version}`, { token })).body.errorCode, "INVALID_WORKFLOW_STATE");

    const R = "/api/station-service/comparison-rules";
    const bad: [object, string][] = [
      [{ ruleCode: "X1", ruleScene: "SCREENING", thresholdUnit: "mg/L" }, "预比对分流须填写非负阈值和阈值单位"],
      [{ ruleCode: "X2", allowedError: -1 }, "请填写有效允许误差值"],
      [{ ruleCode: "X3", allowedError: 1, totalSequences: 4, minPassedSequences: 5 }, "合格组数须在总组数范围内"],
    ];
    for (const [b, message] of bad) assert.equal((await c.call("POST", R, { token, body: b })).body.message, message);
    const screening = (await c.call("POST", R, { token, body: { ruleCode: "X4", monitoringFactors: "COD", ruleScene: "SCREENING", actualSampleThreshold: 30, thresholdUnit: "mg/L" } })).body.data;
    assert.equal(screening.allowedError, 0);
  }));

test("inspection records keep earlier rounds; a finished work order is submitted for approval and recalled", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const rows = (await c.call("GET", "/api/task-service/inspection-records?page=0&size=20", { token })).body.data.content;
    const current = rows.find((r: any) => r.isCurrentRound);
    const earlier = rows.find((r: any) => !r.isCurrentRound);
    assert.ok(current && earlier);
    assert.equal(earlier.workflowNo, current.workflowNo);
    assert.ok(earlier.executionRound < current.executionRound);
    const A = "/api/task-service/workflow-approval";
    assert.equal((await c.call("POST", `${A}/recall`, { token, body: { workflowId: current.id, comment: "" } })).body.errorCode, "INVALID_WORKFLOW_STATE");
    assert.equal((await c.call("POST", `${A}/submit`, { token, body: { workflowId: current.id, comment: "" } })).body.data.approvalState, "IN_APPROVAL");
    assert.equal((await c.call("POST", `${A}/submit`, { token, body: { workflowId: current.id, comment: "" } })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const report = (await c.call("GET", `/api/task-service/inspection-records/${encodeURIComponent(current.recordNumber)}`, { token })).body.data;
    assert.equal(report.approvalState, "IN_APPROVAL");
    assert.equal((await c.call("POST", `${A}/recall`, { token, body: { workflowId: current.id, comment: "" } })).body.data.approvalState, "WITHDRAWN");

    const sheet = await c.call("GET", `/api/task-service/reports/monthly-sheet?stationCode=ST-JS-0001&month=2026-12`, { token });
    assert.equal(sheet.headers.get("content-type"), "application/pdf");
    assert.match(sheet.headers.get("content-disposition") ?? "", /filename\*=UTF-8''%E6%9C%88/);
    assert.equal((await c.call("GET", `/api/task-service/reports/monthly-sheet?stationCode=ST-JS-0001&month=2026-13`, { token })).body.code, 400);
  }));
