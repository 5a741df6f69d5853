// Drives every treatment route that answers records, as the console would; used by the record
// check's test. Answers the patterns driven.
import assert from "node:assert/strict";
import { answerRule } from "../records/check.js";
import type { Client } from "./helpers.js";

export const PLANT = "ST-JS-0002";
const S = "/station-service/treatment/stations/:stationCode";
const T = "/station-service/treatment";
const s = `/station-service/treatment/stations/${PLANT}`;
export const WRITE = { "X-Treatment-Entry-Version": "2" };

export function flowEntry(over: Record<string, unknown> = {}) {
  return {
    kind: "FLOW", stationCode: PLANT, shiftCode: "DAY", observedAt: "2026-12-15 19:00:00", windowStart: "2026-12-15 08:00:00", windowEnd: "2026-12-15 20:00:00",
    remarks: "", attachments: [], requestId: "req-1", processVersionId: null, workflowId: null, workflowItemId: null, pendingEvidenceRefs: [], evidenceReplacement: null,
    items: [{
      clientKey: "k1", targetType: "PROCESS_UNIT", targetCode: "U-GRID", unitCode: "U-GRID", deviceCode: "", pointCode: "", factorCode: "", sourceType: "MANUAL",
      sourceKey: "", sourceSnapshot: "", targetSnapshot: "", qualityFlag: "", observedAt: "2026-12-15 19:00:00",
      details: { direction: "INLET", startReading: 100, endReading: 150 }, value: 50, unit: "m³",
    }],
    ...over,
  };
}

export const draftBody = (payload: unknown, over: Record<string, unknown> = {}) => ({
  version: 0, status: "ACTIVE", clientDraftId: "cd-1", baseRecordId: null, baseRecordVersion: null, businessDate: "2026-12-15", shiftCode: "DAY", kind: "FLOW", payload, ...over,
});

/** Checks a user in at a station, or out with null. */
export async function checkIn(c: Client, username: string, stationCode: string | null = PLANT): Promise<void> {
  const body = stationCode ? { username, stationCode } : { username, state: "out" };
  const res = await fetch(c.sim.url + "/__sim/check-ins", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  assert.equal(res.status, 200);
}

export async function driveTreatment(c: Client): Promise<string[]> {
  const seen: string[] = [];
  const hit = async (method: string, pattern: string, path: string, token: string, body?: unknown) => {
    const a = await c.call(method, `/api${path}`, { token, body, headers: method === "GET" ? {} : WRITE });
    assert.equal(a.status, 200, `${method} ${path}: ${JSON.stringify(a.body)}`);
    assert.equal(a.body.success, true, `${method} ${path}: ${JSON.stringify(a.body)}`);
    assert.ok(answerRule(method, pattern), `${method} ${pattern} has no record rule`);
    seen.push(`${method} ${pattern}`);
    return a.body.data;
  };
  const { accessToken: eng } = await c.login("engineer");
  const { accessToken: mgr } = await c.login("station.manager");
  await checkIn(c, "engineer");
  await checkIn(c, "station.manager");

  const factors = await hit("GET", "/station-service/monitoring-factors", "/station-service/monitoring-factors?factorType=WATER&enabled=true", eng);
  assert.ok(factors.length > 0 && factors.every((f: any) => f.factorType === "WATER" && f.enabled));
  await hit("GET", `${S}/overview`, `${s}/overview`, eng);
  const process = await hit("GET", `${S}/process`, `${s}/process`, eng);
  await hit("POST", `${S}/process`, `${s}/process`, mgr, { ...process, id: undefined, effectiveAt: undefined, expectedVersion: process.version });
  await hit("GET", `${S}/process/history`, `${s}/process/history`, eng);
  const [tpl] = await hit("GET", `${T}/templates`, `${T}/templates`, eng);
  const made = await hit("POST", `${T}/templates`, `${T}/templates`, mgr, { name: "副本", enabled: false, config: tpl.config });
  await hit("PUT", `${T}/templates/:id`, `${T}/templates/${made.id}`, mgr, { name: "副本2", expectedVersion: made.version });

  const [shift] = await hit("GET", `${S}/shifts`, `${s}/shifts`, eng);
  const newShift = await hit("POST", `${S}/shifts`, `${s}/shifts`, mgr, { stationCode: PLANT, code: "MID", name: "中班", startTime: "12:00", endTime: "18:00", enabled: true });
  await hit("PUT", `${S}/shifts/:id`, `${s}/shifts/${newShift.id}`, mgr, { stationCode: PLANT, enabled: false, expectedVersion: 0 });
  const plan = await hit("POST", `${S}/inspection-plans`, `${s}/inspection-plans`, mgr, {
    stationCode: PLANT, code: "P1", planCode: "P1", name: "班检", periodType: "SHIFT", shiftCode: shift.code, shiftStart: shift.startTime, shiftEnd: shift.endTime,
    timezone: "Asia/Shanghai", items: [{ targetType: "PROCESS_UNIT", targetCode: "U-AO", projectCode: "RUN-CHECK", requiredLedgerKind: "OPERATION", requiredRecordType: "TREATMENT_OPERATION" }], enabled: true,
  });
  await hit("PUT", `${S}/inspection-plans/:id`, `${s}/inspection-plans/${plan.id}`, mgr, { stationCode: PLANT, name: "班检2", expectedVersion: 0 });
  await hit("GET", `${S}/inspection-plans`, `${s}/inspection-plans`, eng);
  const [binding] = await hit("GET", `${T}/source-bindings`, `${T}/source-bindings?stationCode=${PLANT}`, eng);
  const b2 = await hit("POST", `${T}/source-bindings`, `${T}/source-bindings`, mgr, { ...binding, id: undefined, version: undefined, factorCode: "w21003", scopeKey: "factor:w21003" });
  await hit("PUT", `${T}/source-bindings/:id`, `${T}/source-bindings/${b2.id}`, mgr, { stationCode: PLANT, enabled: false, expectedVersion: 0 });
  // a rule on the disabled binding: its run finds nothing and may be retried
  const rule = await hit("POST", `${T}/backfill-rules`, `${T}/backfill-rules`, mgr, { stationCode: PLANT, bindingId: b2.id, periodMinutes: 60, windowMinutes: 60, selection: "LATEST", dataType: "ORIGINAL", enabled: true });
  await hit("PUT", `${T}/backfill-rules/:id`, `${T}/backfill-rules/${rule.id}`, mgr, { stationCode: PLANT, selection: "MEAN", expectedVersion: 0 });
  await hit("GET", `${T}/backfill-rules`, `${T}/backfill-rules?stationCode=${PLANT}`, eng);
  const run = await hit("POST", `${T}/backfill-rules/:id/run`, `${T}/backfill-rules/${rule.id}/run`, mgr, { expectedRuleVersion: 1 });
  assert.equal(run.status, "NO_VALID_DATA");
  await hit("GET", `${T}/backfill-runs`, `${T}/backfill-runs?stationCode=${PLANT}`, eng);
  await hit("POST", `${T}/backfill-runs/:id/retry`, `${T}/backfill-runs/${run.id}/retry`, mgr, { expectedRuleVersion: 1 });

  await hit("GET", `${S}/workbench`, `${s}/workbench?businessDate=2026-12-15&shiftCode=DAY`, eng);
  const draft = await hit("POST", `${S}/entry-drafts`, `${s}/entry-drafts`, eng, draftBody(flowEntry()));
  const saved = await hit("PUT", `${S}/entry-drafts/:id`, `${s}/entry-drafts/${draft.id}`, eng, { ...draftBody(flowEntry({ remarks: "改" })), expectedVersion: draft.version });
  await hit("GET", `${S}/entry-drafts`, `${s}/entry-drafts`, eng);
  await hit("GET", `${S}/entry-drafts/:id`, `${s}/entry-drafts/${draft.id}`, eng);
  const { record } = await hit("POST", `${S}/entry-drafts/:id/commit`, `${s}/entry-drafts/${draft.id}/commit`, eng, { expectedVersion: saved.version, requestId: "commit-1" });
  const other = await hit("POST", `${S}/entry-drafts`, `${s}/entry-drafts`, eng, draftBody(flowEntry(), { clientDraftId: "cd-2" }));
  await hit("POST", `${S}/entry-drafts/:id/discard`, `${s}/entry-drafts/${other.id}/discard`, eng, { expectedVersion: other.version });

  await hit("GET", `${S}/records`, `${s}/records?kind=FLOW&page=0&size=20`, eng);
  await hit("GET", `${S}/records/:id`, `${s}/records/${record.id}`, eng);
  const confirmed = await hit("POST", `${S}/records/:id/:action`, `${s}/records/${record.id}/confirm`, eng, { expectedVersion: record.version, reason: "" });
  await hit("POST", `${S}/records/:id/:action`, `${s}/records/${record.id}/submit`, eng, { expectedVersion: confirmed.version, reason: "" });
  await hit("GET", `${S}/records/:id/history`, `${s}/records/${record.id}/history`, eng);
  await hit("POST", `${S}/records/:id/approval-context`, `${s}/records/${record.id}/approval-context`, eng);
  await hit("GET", `${S}/items/:itemId/record`, `${s}/items/${record.items[0].id}/record`, eng);

  // an operation entry with a faulty item, linked to the exception ledger
  const op = flowEntry({
    kind: "OPERATION", requestId: "req-op", windowStart: null, windowEnd: null,
    items: [{ ...flowEntry().items[0], clientKey: "k2", details: { state: "FAULT", result: "ABNORMAL" }, value: null, unit: "" }],
  });
  const opDraft = await hit("POST", `${S}/entry-drafts`, `${s}/entry-drafts`, eng, draftBody(op, { clientDraftId: "cd-op", kind: "OPERATION" }));
  const opRec = (await hit("POST", `${S}/entry-drafts/:id/commit`, `${s}/entry-drafts/${opDraft.id}/commit`, eng, { expectedVersion: 1, requestId: "commit-op" })).record;
  await hit("POST", `${S}/records/:id/:action`, `${s}/records/${opRec.id}/confirm`, eng, { expectedVersion: opRec.version, reason: "" });
  const item = opRec.items[0].id;
  await hit("POST", `${S}/items/:itemId/maintenance`, `${s}/items/${item}/maintenance`, eng, { description: "鼓风机异响", exceptionLevel: "HIGH" });
  await hit("GET", `${S}/items/:itemId/maintenance`, `${s}/items/${item}/maintenance`, eng);

  await hit("GET", `${S}/handover-receivers`, `${s}/handover-receivers`, eng);
  await hit("GET", `${S}/plan-projects`, `${s}/plan-projects?targetType=PROCESS_UNIT&targetCode=U-AO&requiredLedgerKind=OPERATION`, eng);
  await hit("GET", `${S}/timeline`, `${s}/timeline`, eng);
  await hit("GET", `${S}/summary`, `${s}/summary?from=2026-01-01%2000:00:00&to=2027-01-01%2000:00:00`, eng);

  const rows = await hit("GET", `${T}/water-candidates`, `${T}/water-candidates?stationCode=${PLANT}&pointCode=P-OUT&factorCode=w01018&from=2000-01-01%2000:00:00&to=2100-01-01%2000:00:00&dataType=ORIGINAL`, eng);
  assert.ok(rows.length > 0);
  await hit("POST", `${T}/water-candidates/import`, `${T}/water-candidates/import`, eng, { stationCode: PLANT, candidateIds: [rows[0].candidateId] });
  await hit("GET", `${T}/lab-candidates`, `${T}/lab-candidates?stationCode=${PLANT}&pointCode=P-OUT&sampleNumber=S-1`, eng);
  await hit("POST", `${T}/lab-candidates/import`, `${T}/lab-candidates/import`, eng, { stationCode: PLANT, pointCode: "P-OUT", candidateIds: ["LAB-0-0"] });
  return seen;
}
