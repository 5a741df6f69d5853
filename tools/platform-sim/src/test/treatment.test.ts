import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";
import { checkIn, draftBody, flowEntry, PLANT, WRITE } from "./treatmentDrive.js";

const S = `/api/station-service/treatment/stations/${PLANT}`;

test("a cloud draft saved from two clients: the stale save is refused and both contents survive", () =>
  withSim({}, async (c) => {
    const { accessToken: a } = await c.login("engineer");
    const { accessToken: b } = await c.login("engineer");
    await checkIn(c, "engineer");
    const first = await c.call("POST", `${S}/entry-drafts`, { token: a, headers: WRITE, body: draftBody(flowEntry()) });
    assert.equal(first.body.data.version, 1);
    const id = first.body.data.id;
    const fromA = await c.call("PUT", `${S}/entry-drafts/${id}`, { token: a, headers: WRITE, body: { ...draftBody(flowEntry({ remarks: "A" })), expectedVersion: 1 } });
    assert.equal(fromA.body.data.version, 2);
    const fromB = await c.call("PUT", `${S}/entry-drafts/${id}`, { token: b, headers: WRITE, body: { ...draftBody(flowEntry({ remarks: "B" })), expectedVersion: 1 } });
    assert.equal(fromB.status, 409);
    const now = await c.call("GET", `${S}/entry-drafts/${id}`, { token: b });
    assert.equal(now.body.data.payload.remarks, "A");
    assert.equal(now.body.data.version, 2);
  }));

test("commit is idempotent by its request id and needs the current version", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(flowEntry()) })).body.data;
    const stale = await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 0, requestId: "c1" } });
    assert.equal(stale.status, 409);
    const one = await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: "c1" } });
    const again = await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: "c1" } });
    assert.equal(one.body.data.record.id, again.body.data.record.id);
    assert.equal(one.body.data.draft.status, "COMMITTED");
    assert.equal(one.body.data.record.ledgerStatus, "DRAFT");
    const list = await c.call("GET", `${S}/records?kind=FLOW&page=0&size=20`, { token: t });
    assert.equal(list.body.data.totalElements, 1);
  }));

test("writes need the entry format header and a check-in at the plant", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    const cases: [string, Record<string, string>, string | null, number, string | null][] = [
      ["no header", {}, PLANT, 400, "BAD_REQUEST"],
      ["not checked in", WRITE, null, 403, "ACCESS_DENIED"],
      ["checked in elsewhere", WRITE, "ST-JS-0001", 403, "ACCESS_DENIED"],
      ["checked in here", WRITE, PLANT, 200, null],
    ];
    for (const [name, headers, station, status, code] of cases) {
      await checkIn(c, "engineer", station);
      const a = await c.call("POST", `${S}/entry-drafts`, { token: t, headers, body: draftBody(flowEntry(), { clientDraftId: "cd-" + name }) });
      assert.equal(a.status, status, name);
      assert.equal(a.body.errorCode ?? null, code, name);
    }
  }));

test("a 500-item entry with long texts fits the body limit; 501 items are refused", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const item = flowEntry().items[0];
    const long = "现场记录".repeat(200);
    const items = (n: number) => Array.from({ length: n }, (_, i) => ({ ...item, clientKey: `k${i}`, sourceSnapshot: long, targetSnapshot: long, details: { ...item.details, resetReason: long } }));
    const body = draftBody(flowEntry({ items: items(500) }));
    assert.ok(JSON.stringify(body).length > 1 << 20, "the entry is larger than a plain JSON body may be");
    const ok = await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body });
    assert.equal(ok.status, 200, JSON.stringify(ok.body).slice(0, 200));
    const tooMany = await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(flowEntry({ items: items(501) }), { clientDraftId: "cd-2" }) });
    assert.equal(tooMany.body.errorCode, "VALIDATION_FAILED");
  }));

test("record actions follow the record's state, version and hand-over roles", () =>
  withSim({}, async (c) => {
    const { accessToken: eng } = await c.login("engineer");
    const { accessToken: mgr } = await c.login("station.manager");
    await checkIn(c, "engineer");
    await checkIn(c, "station.manager");
    const receiver = (await c.call("GET", "/api/auth-service/saas-user-info", { token: mgr })).body.data.user.userCode;
    const handover = flowEntry({ kind: "HANDOVER", requestId: "h1", items: [{ ...flowEntry().items[0], targetType: "STATION", targetCode: PLANT, unitCode: "", details: { receiverCode: receiver, operatingSummary: "正常" }, value: null, unit: "" }] });
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: eng, headers: WRITE, body: draftBody(handover, { kind: "HANDOVER" }) })).body.data;
    let rec = (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: eng, headers: WRITE, body: { expectedVersion: 1, requestId: "c" } })).body.data.record;
    const act = (token: string, action: string, version: number, reason = "") => c.call("POST", `${S}/records/${rec.id}/${action}`, { token, headers: WRITE, body: { expectedVersion: version, reason } });
    assert.equal((await act(eng, "submit", rec.version)).body.errorCode, "INVALID_WORKFLOW_STATE");
    rec = (await act(eng, "confirm", rec.version)).body.data;
    assert.equal(rec.confirmedBy !== null && rec.handoverTo === receiver, true);
    assert.equal((await act(eng, "submit", rec.version)).body.errorCode, "INVALID_WORKFLOW_STATE", "a hand-over is submitted only once accepted");
    assert.equal((await act(eng, "handover-accept", rec.version)).body.errorCode, "INVALID_WORKFLOW_STATE", "only the receiver accepts");
    assert.equal((await act(mgr, "handover-accept", rec.version - 1)).status, 409);
    rec = (await act(mgr, "handover-accept", rec.version)).body.data;
    assert.equal(rec.acceptedBy, receiver);
    rec = (await act(eng, "submit", rec.version)).body.data;
    assert.equal(rec.ledgerStatus, "PENDING");
    const ctx = await c.call("POST", `${S}/records/${rec.id}/approval-context`, { token: eng, headers: WRITE });
    assert.match(ctx.body.data.approvalId, /^AP/);
  }));

test("an approved laboratory result becomes an item on commit, once; an unapproved one is not eligible", () =>
  withSim({}, async (c) => {
    const { accessToken: tech } = await c.login("lab.tech");
    const { accessToken: labManager } = await c.login("lab.manager");
    const { accessToken: eng } = await c.login("engineer");
    await checkIn(c, "engineer");
    const record = (n: string) => c.call("POST", "/api/lab-service/lab-measurement-records", { token: tech, body: {
      requestKey: `treatment-lab-test-${n}-000`, sampleNumber: `S-${n}`, sampleName: "出水", stationCode: PLANT, stationName: "长芦污水处理厂", source: "LAB_TEST",
      details: [{ monitoringFactors: "w21003", detectionMethod: "纳氏试剂法", measurementValue1: 1.2, measurementValue2: 1.4, averageValue: 1.3, unit: "mg/L" }],
    } });
    const approved = (await record("A")).body.data;
    await c.call("POST", `/api/lab-service/lab-measurement-approvals/${approved.id}/submit`, { token: tech, body: {} });
    await c.call("POST", `/api/lab-service/lab-measurement-approvals/${approved.id}/approve`, { token: labManager, body: { comment: "" } });
    await record("B");
    const rows = async (sample: string) => (await c.call("GET", `/api/station-service/treatment/lab-candidates?stationCode=${PLANT}&pointCode=P-OUT&sampleNumber=${sample}`, { token: eng })).body.data;
    const [row] = await rows("S-A");
    assert.deepEqual([row.pointCode, row.factorCode, row.value, row.manualEligible, row.alreadyImported], ["P-OUT", "w21003", 1.3, true, false]);
    assert.deepEqual((await rows("S-B")).map((r: any) => [r.manualEligible, r.ineligibleReason]), [[false, "实验室结果未批准"]]);

    const ref = { sourceType: "LAB", candidateId: row.candidateId, pointCode: "P-OUT", query: { pointCode: "P-OUT", sampleNumber: "S-A" } };
    const entry = flowEntry({ kind: "WATER_QUALITY", windowStart: null, windowEnd: null, items: [], pendingEvidenceRefs: [ref] });
    const commitOnce = async (n: string) => {
      const d = (await c.call("POST", `${S}/entry-drafts`, { token: eng, headers: WRITE, body: draftBody({ ...entry, requestId: n }, { clientDraftId: n, kind: "WATER_QUALITY" }) })).body.data;
      return c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: eng, headers: WRITE, body: { expectedVersion: 1, requestId: `c-${n}` } });
    };
    const first = (await commitOnce("w1")).body.data.record;
    assert.deepEqual(first.pendingEvidenceRefs, []);
    assert.deepEqual([first.items[0].sourceType, first.items[0].pointCode, first.items[0].value], ["LAB_RESULT", "P-OUT", 1.3]);
    assert.equal((await rows("S-A"))[0].importedRecordId, first.id);
    assert.equal((await commitOnce("w2")).body.errorCode, "VALIDATION_FAILED");
  }));
