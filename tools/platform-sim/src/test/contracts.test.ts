import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const C = "/api/auth-service/contracts";

test("a renewal waits for the enterprise unless automatic renewal is on, and only then lengthens the period", () =>
  withSim({}, async (c) => {
    const ops = (await c.login("ops.admin")).accessToken;
    const ent = (await c.login("ent.admin")).accessToken;
    const call = async (method: string, path: string, token: string, body?: unknown) => (await c.call(method, `${C}${path}`, { token, body })).body;
    const contract = async () => (await call("GET", "/portfolio", ops)).data.find((x: any) => x.id === 1);
    const first = await contract();
    const s1 = first.stations.find((s: any) => s.stationCode === "ST-JS-0001");
    const terms = [{ relationId: s1.id, stationCode: "ST-JS-0001", endDate: "2099-03-10T16:00:00Z" }];

    assert.equal((await call("POST", "/portfolio/1/renewals", ops, { version: first.version + 1, terms })).errorCode, "CONFLICT");
    assert.equal((await call("POST", "/portfolio/1/renewals", ops, { version: first.version, terms: [{ ...terms[0], endDate: s1.endDate }] })).errorCode, "VALIDATION_FAILED");
    assert.equal((await call("POST", "/portfolio/1/renewals", ent, { version: first.version, terms })).errorCode, "ACCESS_DENIED");
    const pending = (await call("POST", "/portfolio/1/renewals", ops, { version: first.version, terms, proposedAmount: 5, notes: "n" })).data;
    assert.deepEqual([pending.status, pending.approvalMode, pending.version], ["PENDING", "MANUAL", 0]);
    const waiting = await contract();
    assert.equal(waiting.hasPending, true);
    assert.equal(waiting.stations.find((s: any) => s.stationCode === "ST-JS-0001").endDate, s1.endDate, "nothing is lengthened before approval");
    assert.equal((await call("POST", `/portfolio/renewals/${pending.id}/approve`, ops, { reason: "" })).errorCode, "ACCESS_DENIED");
    assert.equal((await call("POST", `/portfolio/renewals/${pending.id}/reject`, ent, { reason: "" })).errorCode, "VALIDATION_FAILED");
    const approved = (await call("POST", `/portfolio/renewals/${pending.id}/approve`, ent, { reason: "" })).data;
    assert.deepEqual([approved.status, approved.version, approved.processorCode !== null], ["APPROVED", 1, true]);
    const after = await contract();
    assert.equal(after.hasPending, false);
    assert.equal(after.stations.find((s: any) => s.stationCode === "ST-JS-0001").endDate, "2099-03-10T16:00:00Z");

    const policy = (await call("GET", "/renewal-policy", ent)).data;
    assert.equal((await call("PUT", "/renewal-policy", ent, { autoRenewal: true, version: policy.version + 5 })).errorCode, "CONFLICT");
    const on = (await call("PUT", "/renewal-policy", ent, { autoRenewal: true, version: policy.version })).data;
    assert.deepEqual([on.autoRenewal, on.version], [true, policy.version + 1]);
    const now = await contract();
    const s1now = now.stations.find((s: any) => s.stationCode === "ST-JS-0001");
    const auto = (await call("POST", "/portfolio/1/renewals", ops, { version: now.version, terms: [{ relationId: s1now.id, stationCode: "ST-JS-0001", endDate: "2100-03-10T16:00:00Z" }] })).data;
    assert.deepEqual([auto.status, auto.approvalMode, auto.version], ["APPROVED", "AUTO", 0]);
    assert.equal((await contract()).stations.find((s: any) => s.stationCode === "ST-JS-0001").endDate, "2100-03-10T16:00:00Z");
  }));

test("a shared contract renews all its stations together; a hand-over closes stations into the receiver's new contract", () =>
  withSim({}, async (c) => {
    const zj = (await c.login("zj.ops")).accessToken;
    const call = async (method: string, path: string, token: string, body?: unknown) => (await c.call(method, `${C}${path}`, { token, body })).body;
    const ops = (await c.login("ops.admin")).accessToken;
    const shared = (await call("GET", "/portfolio", ops)).data.find((x: any) => x.id === 2);
    assert.equal(shared.hasPending, true);
    const [a] = shared.stations;
    assert.equal((await call("POST", "/portfolio/2/renewals", ops, { version: shared.version, terms: [{ relationId: a.id, stationCode: a.stationCode, endDate: "2099-01-01T16:00:00Z" }] })).errorCode, "BUSINESS_RULE_VIOLATION");
    const seeded = (await call("GET", "/portfolio/renewals", ops)).data.find((x: any) => x.serviceContractId === 2);
    assert.equal((await call("POST", `/portfolio/renewals/${seeded.id}/cancel`, zj, { reason: "" })).errorCode, "ACCESS_DENIED");
    assert.equal((await call("POST", `/portfolio/renewals/${seeded.id}/cancel`, ops, { reason: "重新核价" })).data.status, "CANCELLED");
    const free = (await call("GET", "/portfolio", ops)).data.find((x: any) => x.id === 2);
    assert.equal((await call("POST", "/portfolio/2/renewals", ops, { version: free.version, terms: [{ relationId: a.id, stationCode: a.stationCode, endDate: "2099-01-01T16:00:00Z" }] })).message, "统一期限合同须全部站点一起续签");

    // the enterprise of contract 1 hands one station over; the receiver must be another active operations company of the platform
    const ent = (await c.login("ent.admin")).accessToken;
    const one = (await call("GET", "/portfolio", ent)).data.find((x: any) => x.id === 1);
    const transfer = (operatorCode: string) => ({ version: one.version, stationCodes: ["ST-JS-0002"], reason: "更换运维", transfer: { operatorCode, contractNumber: "HT-NEW-1", termMode: "INDEPENDENT", stations: [{ stationCode: "ST-JS-0002", endDate: "2099-01-01T16:00:00Z" }] } });
    assert.equal((await call("POST", "/portfolio/1/close", ent, transfer("OPR-JS-001"))).errorCode, "VALIDATION_FAILED", "not to the current operator");
    assert.equal((await call("POST", "/portfolio/1/close", ent, transfer("OPR-ZJ-001"))).errorCode, "VALIDATION_FAILED", "not to another platform's company");
    const closed = (await call("POST", "/portfolio/1/close", ent, { version: one.version, stationCodes: ["ST-JS-0002"], reason: "停运" })).data;
    assert.deepEqual([closed.previousContractId, closed.previousVersion, closed.closedStationCodes], [1, one.version + 1, ["ST-JS-0002"]]);
    assert.equal(closed.contract.stations.find((s: any) => s.stationCode === "ST-JS-0002").contractStatus, "TERMINATED");
    assert.equal((await call("POST", "/portfolio/1/close", ent, { version: one.version, stationCodes: ["ST-JS-0001"], reason: "停运" })).errorCode, "CONFLICT");
  }));
