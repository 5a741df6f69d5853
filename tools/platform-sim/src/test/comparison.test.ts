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

test("comparison records go through the ledger approval procedure: completed ones are submitted, approved ones corrected with their data", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const { accessToken: reviewer } = await c.login("ops.admin");
    const LA = "/api/station-service/ledger-approval";
    const base = (r: any) => ({ businessType: "LEDGER", ledgerCategory: "COMPARISON", businessId: r.recordNumber, stationCode: r.stationCode });
    const rows = (await c.call("GET", `${CR}?page=0&size=100&stationCode=ST-JS-0001`, { token })).body.data.content;
    const approved = rows.find((r: any) => r.ledgerStatus === "APPROVED");
    const draft = rows.find((r: any) => r.ledgerStatus === "DRAFT");
    const stored = (await c.call("GET", `${CR}/${approved.id}`, { token })).body.data;
    assert.ok(stored.details.length > 0, "an approved record holds its measured groups");

    // a draft is not submitted; a completed one is
    assert.equal((await c.call("POST", `${LA}/submit`, { token, body: { ...base(draft), expectedVersion: draft.version } })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const done = (await c.call("POST", `${CR}/${draft.id}/complete-station`, { token, body: { version: draft.version }, headers: { "Idempotency-Key": "comparison-submit-key-001" } })).body.data;
    const submitted = (await c.call("POST", `${LA}/submit`, { token, body: { ...base(done), expectedVersion: done.version } })).body.data;
    assert.equal(submitted.ledgerStatus, "IN_APPROVAL");
    assert.equal(submitted.submissionPending, false);
    assert.equal((await c.call("GET", `${CR}/${draft.id}`, { token })).body.data.ledgerStatus, "IN_APPROVAL");

    // a correction needs its reason, the current version and data that is this record's
    const details = stored.details.map((d: any, i: number) => (i === 0 ? { ...d, measuredValue: d.comparisonValue1 } : d));
    const envelope = { record: { ...stored, details: undefined }, details };
    delete (envelope.record as any).details;
    const correct = (b: object) => c.call("POST", `${LA}/correct`, { token, body: { ...base(stored), expectedVersion: stored.version, comment: "参比值录入有误", correctionData: envelope, ...b } });
    const refused: [string, object, string][] = [
      ["no reason", { comment: "" }, "VALIDATION_FAILED"],
      ["stale version", { expectedVersion: stored.version - 1 }, "CONFLICT"],
      ["no data", { correctionData: null }, "VALIDATION_FAILED"],
      ["another record's data", { correctionData: { ...envelope, record: { ...envelope.record, id: draft.id } } }, "VALIDATION_FAILED"],
    ];
    for (const [name, b, code] of refused) assert.equal((await correct(b)).body.errorCode, code, name);
    const filed = (await correct({})).body.data;
    assert.equal(filed.ledgerStatus, "IN_REVIEW");
    assert.equal(typeof filed.approvalId, "string");
    assert.equal(filed.version, stored.version + 1);
    const history = (await c.call("GET", `${CR}/${stored.id}/correction-history`, { token })).body.data;
    assert.deepEqual(history.map((h: any) => [h.version, h.ledgerStatus, h.reason]), [[stored.version + 1, "IN_REVIEW", "参比值录入有误"]]);

    // the reviewer approves it in the approval centre: the record reopens with the corrected groups
    const ctx = (await c.call("GET", `/api/approval-service/approvals/${filed.approvalId}/action-context`, { token: reviewer })).body.data;
    assert.equal(ctx.ledgerCategory, "COMPARISON");
    const decided = await c.call("POST", `/api/approval-service/approvals/${filed.approvalId}/approve`, {
      token: reviewer, body: { operator: "ops.admin", operatorName: "周建华", comment: "同意更正", submissionKey: ctx.submissionKey, expectedVersion: ctx.version },
    });
    assert.equal(decided.body.data.status, "APPROVED");
    const reopened = (await c.call("GET", `${CR}/${stored.id}`, { token })).body.data;
    assert.equal(reopened.ledgerStatus, "DRAFT");
    assert.equal(reopened.details[0].measuredValue, stored.details[0].comparisonValue1);
    assert.equal((await c.call("GET", `${CR}/${stored.id}/correction-history`, { token })).body.data.length, 2);
  }));

test("a reference device's readings are asked with the device, and a submission keeps the item's reference assignments", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const M = "/api/station-service/measurement-records/mqtt-candidates";
    const ask = (b: object) => c.call("POST", M, { token, body: { stationCode: "ST-JS-0001", monitoringFactors: "COD", measurementTime: "2026-12-01 10:00:00", unit: "mg/L", ...b } });
    const answer = (await ask({ deviceId: 9001 })).body.data;
    assert.equal(answer.complete, true);
    assert.deepEqual(answer.candidates.map((x: any) => [x.time, x.value, x.unit]), [["2026-12-01 10:00:00", 31.68, "mg/L"]]);
    assert.equal((await ask({ deviceId: 1 })).body.errorCode, "VALIDATION_FAILED");
    assert.equal((await ask({ deviceId: 9001, measurementTime: "2026-12-01" })).body.errorCode, "VALIDATION_FAILED");

    const { draft, body } = await draftSubmission(c, token, "comparison-test-key-0003");
    const withDevice = (assignments: unknown[]) => ({ ...body, envelope: { ...body.envelope, record: { ...draft, comparisonItems: draft.comparisonItems.map((it: any, i: number) => (i === 0 ? { ...it, referenceAssignments: assignments } : it)) } } });
    const post = (b: unknown, k: string) => c.call("POST", `${CR}/local-submit`, { token, body: { ...(b as object), requestId: k }, headers: { "Idempotency-Key": k } });
    assert.equal((await post(withDevice([{ role: "FLOW_LEVEL", deviceId: 9001 }]), "comparison-test-key-0004")).body.errorCode, "VALIDATION_FAILED", "the device has no such role");
    assert.equal((await post(withDevice([{ role: "DIRECT", deviceId: 9001 }, { role: "DIRECT", deviceId: 9001 }]), "comparison-test-key-0005")).body.errorCode, "VALIDATION_FAILED", "one device per role");
    assert.equal((await post(withDevice([{ role: "DIRECT", deviceId: 9001 }]), "comparison-test-key-0006")).body.data.ledgerStatus, "COMPLETED");
    const stored = (await c.call("GET", `${CR}/${draft.id}`, { token })).body.data;
    assert.deepEqual(stored.comparisonItems.find((it: any) => it.deviceProjectId === draft.comparisonItems[0].deviceProjectId).referenceAssignments, [{ role: "DIRECT", deviceId: 9001 }]);
  }));

test("a pre-test of one factor is submitted alone: its groups replace that factor's pre-test and the record stays a draft", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const { draft, body } = await draftSubmission(c, token, "comparison-screen-key-01");
    const item = draft.comparisonItems[0];
    const formal = body.envelope.details[0];
    const post = (b: object, k: string) => c.call("POST", `${CR}/local-submit`, { token, body: { ...b, requestId: k }, headers: { "Idempotency-Key": k } });
    // the formal group first, kept as a draft through a pre-test of the factor
    const pre = (value: number) => ({ ...formal, detailType: "PRE_TEST", sourceGroupKey: "pre-1", measuredValue: value });
    const screening = (details: object[], version: number) => ({ ...body, action: "SCREENING", expectedVersion: version, envelope: { record: draft, details } });
    const first = (await post(screening([pre(30)], draft.version), "comparison-screen-key-02")).body.data;
    assert.equal(first.ledgerStatus, "DRAFT");
    const refused: [string, object[]][] = [
      ["a formal group", [formal]],
      ["a pre-test beside a formal group", [pre(31), formal]],
    ];
    for (const [i, [name, details]] of refused.entries()) assert.equal((await post(screening(details, first.version), `comparison-screen-key-1${i}`)).body.code, 400, name);
    const second = (await post(screening([pre(33)], first.version), "comparison-screen-key-04")).body.data;
    const stored = (await c.call("GET", `${CR}/${draft.id}`, { token })).body.data;
    assert.equal(stored.ledgerStatus, "DRAFT");
    assert.equal(stored.currentStep, 1);
    assert.equal(second.version, first.version + 1);
    assert.deepEqual(stored.details.filter((d: any) => d.deviceProjectId === item.deviceProjectId).map((d: any) => [d.detailType, d.measuredValue]), [["PRE_TEST", 33]]);
    assert.equal(stored.isPassed, "", "a pre-test alone gives no verdict");
  }));

test("the outfall sampler compares its flow (level groups and the accumulated volume, each by its own rule) and checks pH and water temperature directly", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const ctx = (await c.call("GET", `${CR}/editor-context?deviceCode=DEV-00003`, { token })).body.data;
    assert.deepEqual(ctx.comparisonItems.map((p: any) => [p.monitoringFactors, p.workflowKind, p.methodCode]), [["FLOW", "FLOW", "FLOW_LEVEL_RATE"], ["PH", "PH_TEMPERATURE", "PH_DIRECT"], ["TEMP-T", "PH_TEMPERATURE", "TEMPERATURE_DIRECT"]]);
    assert.equal(ctx.projectRules[0].rule.ruleCode, "CMP-FLOW-LEVEL");
    const devices = (await c.call("GET", `${CR}/reference-devices?stationCode=ST-JS-0001&deviceCode=DEV-00003`, { token })).body.data;
    assert.ok(devices.some((d: any) => d.roles.includes("FLOW_LEVEL") && d.roles.includes("FLOW_RATE")));

    const flow = ctx.comparisonItems[0];
    const source = async (k: string, value: number) => (await c.call("POST", "/api/station-service/measurement-records", {
      token, headers: { "Idempotency-Key": k }, body: { stationCode: "ST-JS-0001", deviceCode: "DEV-00003", monitoringFactors: "FLOW", measurementTime: "2026-12-01 10:00:00", value },
    })).body.data;
    const ref = async (k: string, value: number) => { const s = await source(k, value); return { sourceType: s.sourceType, sourceId: s.sourceId, versionId: s.versionId }; };
    const detail = (over: object) => ({ deviceProjectId: flow.deviceProjectId, monitoringFactors: "FLOW", sequenceNumber: 1, measurementTime: "2026-12-01 10:00:00", comparisonMode: "FLOW", ...over });
    const record = { schemaVersion: 3, stationCode: "ST-JS-0001", deviceCode: "DEV-00003", comparisonType: "MONTHLY", entryMode: "NORMAL", comparisonPersonnel: "陈志远",
      comparisonItems: [{ id: null, clientKey: "flow", deviceProjectId: flow.deviceProjectId, configurationVersion: 1, monitoringFactors: "FLOW", referenceAssignments: [{ role: "FLOW_LEVEL", deviceId: 9002 }], configurationSnapshot: flow.configurationSnapshot }] };
    const details = [
      detail({ detailType: "FLOW_LEVEL", sourceGroupKey: "l1", unit: "mm", measuredValue: 420, comparisonValue1: 412, sourceRef: await ref("flow-level-source-01", 420) }),
      detail({ detailType: "FLOW_LEVEL", sequenceNumber: 2, sourceGroupKey: "l2", unit: "mm", measuredValue: 430, comparisonValue1: 415, sourceRef: await ref("flow-level-source-02", 430) }),
      detail({ detailType: "FLOW_RATE", sourceGroupKey: "r1", unit: "m³", measuredValue: 20.3, comparisonValue1: 20, flowStartValue: 100.2, flowEndValue: 120.5, comparisonFlowStartValue: 50, comparisonFlowEndValue: 70, flowDurationMinutes: 10, sourceRef: await ref("flow-rate-source-01", 20.3) }),
    ];
    const key = "comparison-flow-key-0001";
    const body = { requestId: key, draftIdentity: "manual:x", recordId: null, expectedVersion: 0, workflowId: null, workflowItemId: null, action: "COMPLETE", fileKey: null, envelope: { record, details }, measurements: [] };
    const done = (await c.call("POST", `${CR}/local-submit`, { token, body, headers: { "Idempotency-Key": key } })).body.data;
    const stored = (await c.call("GET", `${CR}/${done.id}`, { token })).body.data;
    const byType = (t: string) => stored.details.filter((d: any) => d.detailType === t);
    assert.deepEqual(byType("FLOW_LEVEL").map((d: any) => [d.measuredErrorAbsolute, d.detailResult, JSON.parse(d.calculationSnapshot).rule.ruleCode]), [[8, "PASSED", "CMP-FLOW-LEVEL"], [15, "FAILED", "CMP-FLOW-LEVEL"]]);
    assert.deepEqual(byType("FLOW_RATE").map((d: any) => [d.measuredErrorPercentage, d.detailResult, JSON.parse(d.calculationSnapshot).rule.ruleCode, d.flowEndValue]), [[1.5, "PASSED", "CMP-FLOW-RATE", 120.5]]);
    assert.deepEqual(stored.comparisonItems[0].referenceAssignments, [{ role: "FLOW_LEVEL", deviceId: 9002 }]);
  }));
