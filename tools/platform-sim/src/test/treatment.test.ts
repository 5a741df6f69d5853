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

test("every write route starts alike: the entry format header, then the plant's scope, then the check-in where the ledger is written", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(flowEntry()) })).body.data;
    const rec = (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: "c" } })).body.data.record;
    const writes: [string, string, unknown, boolean][] = [
      ["POST", `${S}/entry-drafts`, draftBody(flowEntry(), { clientDraftId: "cd-x" }), true],
      ["PUT", `${S}/entry-drafts/${d.id}`, { ...draftBody(flowEntry()), expectedVersion: 2 }, true],
      ["POST", `${S}/entry-drafts/${d.id}/discard`, { expectedVersion: 2 }, true],
      ["POST", `${S}/entry-drafts/${d.id}/commit`, { expectedVersion: 2, requestId: "c2" }, true],
      ["POST", `${S}/records/${rec.id}/confirm`, { expectedVersion: rec.version, reason: "" }, true],
      ["POST", `${S}/items/${rec.items[0].id}/maintenance`, { description: "x", exceptionLevel: "LOW" }, true],
      ["POST", `${S}/process`, { expectedVersion: 1, stages: [{ code: "A", name: "a" }] }, false],
    ];
    await checkIn(c, "engineer", null);
    for (const [method, path, body, needsPresence] of writes) {
      const bare = await c.call(method, path, { token: t, body });
      assert.equal(bare.status, 400, `${method} ${path} without the header`);
      const elsewhere = await c.call(method, path.replace(PLANT, "ST-JS-0001"), { token: t, headers: WRITE, body });
      assert.equal(elsewhere.body.errorCode, "BUSINESS_RULE_VIOLATION", `${method} ${path} at a station that is no plant`);
      if (needsPresence) {
        const away = await c.call(method, path, { token: t, headers: WRITE, body });
        assert.deepEqual([away.status, away.body.errorCode], [403, "ACCESS_DENIED"], `${method} ${path} without a check-in`);
      }
    }
  }));

test("a hand-over turned into its record again names the receiver it now holds", () =>
  withSim({}, async (c) => {
    const { accessToken: eng } = await c.login("engineer");
    await checkIn(c, "engineer");
    const item = (receiverCode: string) => [{ ...flowEntry().items[0], targetType: "STATION", targetCode: PLANT, unitCode: "", details: { receiverCode, operatingSummary: "正常" }, value: null, unit: "" }];
    const first = flowEntry({ kind: "HANDOVER", requestId: "h1", items: item("U-A") });
    const d1 = (await c.call("POST", `${S}/entry-drafts`, { token: eng, headers: WRITE, body: draftBody(first, { kind: "HANDOVER" }) })).body.data;
    const rec = (await c.call("POST", `${S}/entry-drafts/${d1.id}/commit`, { token: eng, headers: WRITE, body: { expectedVersion: 1, requestId: "c1" } })).body.data.record;
    assert.equal(rec.handoverTo, "U-A");
    const edit = { ...first, id: rec.id, version: rec.version, items: item("U-B") };
    const d2 = (await c.call("POST", `${S}/entry-drafts`, { token: eng, headers: WRITE, body: draftBody(edit, { kind: "HANDOVER", clientDraftId: "cd-2" }) })).body.data;
    const again = (await c.call("POST", `${S}/entry-drafts/${d2.id}/commit`, { token: eng, headers: WRITE, body: { expectedVersion: 1, requestId: "c2" } })).body.data.record;
    assert.deepEqual([again.id, again.handoverTo], [rec.id, "U-B"]);
  }));

test("a work order's evidence link moves to a confirmed treatment item, and answers that item", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const commit = async (n: string) => {
      const d = (await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(flowEntry({ requestId: n }), { clientDraftId: n }) })).body.data;
      return (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: n } })).body.data.record;
    };
    const [old, fresh] = [await commit("r1"), await commit("r2")];
    await c.call("POST", "/api/task-service/workflows/1/start", { token: t, body: {} });
    const [item] = (await c.call("GET", "/api/task-service/workflows/1/items", { token: t })).body.data;
    const link = await c.call("POST", "/api/task-service/workflow-record-links", { token: t, body: { workflowId: 1, itemId: item.id, recordType: "TREATMENT_ITEM", recordId: old.items[0].id } });
    assert.equal(link.body.success, true, JSON.stringify(link.body));
    const body = { recordType: "TREATMENT_ITEM", recordId: fresh.items[0].id, expectedVersion: 0, reason: "原照片不清晰" };
    const replaced = await c.call("POST", `/api/task-service/workflow-record-links/${link.body.data.id}/replace`, { token: t, headers: WRITE, body });
    assert.deepEqual([replaced.body.data.recordType, replaced.body.data.recordId, replaced.body.data.recordNumber], ["TREATMENT_ITEM", fresh.items[0].id, fresh.recordNumber]);
    const missing = await c.call("POST", `/api/task-service/workflow-record-links/${replaced.body.data.id}/replace`, { token: t, headers: WRITE, body: { ...body, recordId: 987654 } });
    assert.equal(missing.body.errorCode, "RESOURCE_NOT_FOUND");
  }));

test("the record list filters by status group, stage, unit and span", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(flowEntry()) })).body.data;
    let rec = (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: "c" } })).body.data.record;
    rec = (await c.call("POST", `${S}/records/${rec.id}/confirm`, { token: t, headers: WRITE, body: { expectedVersion: rec.version, reason: "" } })).body.data;
    const count = async (query: string) => (await c.call("GET", `${S}/records?kind=FLOW&page=0&size=20&${query}`, { token: t })).body.data.totalElements;
    const cases: [string, number][] = [
      ["ledgerStatus=COMPLETED", 1], ["ledgerStatus=DRAFT", 0], ["ledgerStatus=IN_APPROVAL", 0],
      ["stageCode=PRE", 1], ["stageCode=BIO", 0], ["unitCode=U-GRID", 1], ["unitCode=U-AO", 0],
      ["from=2026-12-15 00:00:00&to=2026-12-15 23:59:59", 1], ["from=2026-12-16 00:00:00&to=2026-12-16 23:59:59", 0],
    ];
    for (const [query, want] of cases) assert.equal(await count(encodeURI(query)), want, query);
  }));

test("an exception registered from a faulty item joins the plant's timeline with its repair", () =>
  withSim({}, async (c) => {
    const { accessToken: t } = await c.login("engineer");
    await checkIn(c, "engineer");
    const op = flowEntry({ kind: "OPERATION", windowStart: null, windowEnd: null, items: [{ ...flowEntry().items[0], details: { state: "FAULT" }, value: null, unit: "" }] });
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: t, headers: WRITE, body: draftBody(op, { kind: "OPERATION" }) })).body.data;
    let rec = (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: t, headers: WRITE, body: { expectedVersion: 1, requestId: "c" } })).body.data.record;
    rec = (await c.call("POST", `${S}/records/${rec.id}/confirm`, { token: t, headers: WRITE, body: { expectedVersion: rec.version, reason: "" } })).body.data;
    const link = (await c.call("POST", `${S}/items/${rec.items[0].id}/maintenance`, { token: t, headers: WRITE, body: { description: "鼓风机异响", exceptionLevel: "HIGH" } })).body.data;
    assert.notEqual(link.repairId, null, "a fault opens a repair");
    const timeline = (await c.call("GET", `${S}/timeline`, { token: t })).body.data;
    assert.deepEqual(timeline.map((e: any) => e.type).sort(), ["EXCEPTION", "REPAIR", "TREATMENT"]);
    assert.deepEqual(timeline.filter((e: any) => e.type !== "TREATMENT").map((e: any) => e.repairId), [link.repairId, link.repairId]);
    const seen = (await c.call("GET", `${S}/items/${rec.items[0].id}/maintenance`, { token: t })).body.data;
    assert.deepEqual(seen, link);
  }));

test("the workbench counts the shift's tasks from the daily plans and this shift's plans", () =>
  withSim({}, async (c) => {
    const { accessToken: mgr } = await c.login("station.manager");
    const item = (requiredLedgerKind: string) => ({ targetType: "STATION", targetCode: PLANT, deviceCode: null, projectCode: "P", content: "", requiredLedgerKind, factorCode: null, requiredRecordType: "" });
    const plan = (code: string, periodType: string, shiftCode: string | null, items: unknown[], enabled = true) =>
      c.call("POST", `${S}/inspection-plans`, { token: mgr, headers: WRITE, body: { stationCode: PLANT, code, planCode: code, name: code, periodType, shiftCode, shiftStart: null, shiftEnd: null, timezone: "Asia/Shanghai", items, enabled } });
    await plan("D", "DAILY", null, [item("FLOW"), item("OPERATION")]);
    await plan("N", "SHIFT", "NIGHT", [item("FLOW")]);
    await plan("X", "DAILY", null, [item("FLOW")], false);
    const wb = async (shift: string) => (await c.call("GET", `${S}/workbench?businessDate=2026-12-15&shiftCode=${shift}`, { token: mgr })).body.data.categories;
    const flow = async (shift: string) => (await wb(shift)).find((x: any) => x.kind === "FLOW");
    assert.deepEqual([(await flow("DAY")).requiredTasks, (await flow("NIGHT")).requiredTasks], [1, 2]);
    await checkIn(c, "station.manager");
    const d = (await c.call("POST", `${S}/entry-drafts`, { token: mgr, headers: WRITE, body: draftBody(flowEntry()) })).body.data;
    const rec = (await c.call("POST", `${S}/entry-drafts/${d.id}/commit`, { token: mgr, headers: WRITE, body: { expectedVersion: 1, requestId: "c" } })).body.data.record;
    assert.equal((await flow("DAY")).completedTasks, 0, "a record counts once it is confirmed");
    await c.call("POST", `${S}/records/${rec.id}/confirm`, { token: mgr, headers: WRITE, body: { expectedVersion: rec.version, reason: "" } });
    const day = await flow("DAY");
    assert.deepEqual([day.requiredTasks, day.completedTasks, day.pendingTasks], [1, 1, 0]);
  }));
