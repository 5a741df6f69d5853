import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const B = "/api/hj212-service/station-mn-binding";

test("binding rows carry ownership, access figures and never the password", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const all = await c.call("GET", `${B}/all`, { token });
    assert.equal(all.status, 200);
    const rows = all.body.data;
    const bound = rows.find((r: any) => r.mnNumber === "32011600000001");
    assert.equal(bound.stationCode, "ST-JS-0001");
    assert.equal(bound.ownership.status, "CONFIRMED");
    assert.equal(bound.ownership.enterpriseCode, "ENT-JS-001");
    assert.equal(bound.isOnline, true);
    const pending = rows.find((r: any) => r.mnNumber === "32011600000099");
    assert.equal(pending.stationCode, "");
    assert.equal(pending.canAssign, true);
    assert.equal(pending.ownership.status, "PENDING");
    assert.ok(rows.every((r: any) => !("accessPassword" in r)));

    // Another platform's company sees none of these MNs.
    const zj = (await c.login("zj.ops")).accessToken;
    assert.deepEqual((await c.call("GET", `${B}/all`, { token: zj })).body.data.map((r: any) => r.mnNumber), ["33041100000001"]);
  }));

test("register, edit under the old MN, disable, unbind and delete", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const form = { stationCode: "", stationName: "", mnNumber: "MN2026A", orgCode: "ENT-JS-002", accessPassword: "pw-1", bindingStatus: "ACTIVE", communicationProtocol: "TCP", tcpPort: 8080, dataFormat: "HJ212", dataInterval: 60, timeoutThreshold: 300 };
    const created = await c.call("POST", `${B}/create`, { token, body: form });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    assert.equal(created.body.data.ownership.registeredOrgCode, "ENT-JS-002");
    assert.equal((await c.call("POST", `${B}/create`, { token, body: form })).body.errorCode, "DATA_EXISTS");
    assert.equal((await c.call("POST", `${B}/create`, { token, body: { ...form, mnNumber: "bad mn" } })).body.errorCode, "VALIDATION_FAILED");

    const edited = await c.call("PUT", `${B}/mn/MN2026A`, { token, body: { ...form, mnNumber: "MN2026B", stationCode: "ST-JS-0004", accessPassword: "" } });
    assert.equal(edited.status, 200);
    assert.equal(edited.body.data.stationCode, "ST-JS-0004");
    assert.equal((await c.call("PUT", `${B}/mn/MN2026A`, { token, body: { isEnabled: false } })).body.errorCode, "RESOURCE_NOT_FOUND");

    const off = await c.call("PUT", `${B}/mn/MN2026B`, { token, body: { isEnabled: false } });
    assert.equal(off.body.data.isEnabled, false);
    const tests = await c.call("GET", "/api/hj212-service/connection-tests", { token });
    const record = tests.body.data.find((r: any) => r.mnNumber === "MN2026B");
    assert.deepEqual(record.access, { allowed: false, reason: "DISABLED", stationCode: "ST-JS-0004" });
    assert.equal(record.diagnostic, null);

    assert.equal((await c.call("DELETE", `${B}/mn/MN2026B/unbind`, { token })).status, 200);
    assert.equal((await c.call("DELETE", `${B}/mn/MN2026B/unbind`, { token })).body.errorCode, "INVALID_WORKFLOW_STATE");
    const after = (await c.call("GET", `${B}/all`, { token })).body.data.find((r: any) => r.mnNumber === "MN2026B");
    assert.equal(after.stationCode, "");
    assert.equal((await c.call("DELETE", `${B}/mn/MN2026B`, { token })).status, 200);
    assert.ok(!(await c.call("GET", `${B}/all`, { token })).body.data.some((r: any) => r.mnNumber === "MN2026B"));

    const engineer = (await c.login("engineer")).accessToken;
    assert.equal((await c.call("DELETE", `${B}/mn/32011600000001`, { token: engineer })).status, 403);
  }));

test("assignment options carry the version; a stale version is refused", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const opts = await c.call("GET", `${B}/mn/32011600000099/assignment-options`, { token });
    assert.equal(opts.status, 200);
    const scope = opts.body.data;
    assert.equal(scope.mnNumber, "32011600000099");
    assert.ok(Number.isInteger(scope.version));
    assert.equal(scope.enterpriseCode, "ENT-JS-001");
    assert.deepEqual(scope.options.map((o: any) => o.stationCode), ["ST-JS-0001", "ST-JS-0002"]);

    const stale = await c.call("POST", `${B}/mn/32011600000099/assign`, { token, body: { stationCode: "ST-JS-0001", version: scope.version + 1 } });
    assert.equal(stale.body.errorCode, "CONFLICT");
    const outside = await c.call("POST", `${B}/mn/32011600000099/assign`, { token, body: { stationCode: "ST-JS-0003", version: scope.version } });
    assert.equal(outside.body.errorCode, "STATION_ACCESS_DENIED");
    const ok = await c.call("POST", `${B}/mn/32011600000099/assign`, { token, body: { stationCode: "ST-JS-0002", version: scope.version } });
    assert.equal(ok.status, 200);
    assert.equal(ok.body.data.stationCode, "ST-JS-0002");
    const bindings = await c.call("GET", `${B}/station/ST-JS-0002/bindings`, { token });
    assert.deepEqual(bindings.body.data.map((b: any) => b.mnNumber), ["32011600000099"]);
  }));

test("access records, instruments and registered access ends", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const tests = (await c.call("GET", "/api/hj212-service/connection-tests", { token })).body.data;
    const active = tests.find((r: any) => r.mnNumber === "32011600000001");
    assert.deepEqual(active.access, { allowed: true, reason: "ACTIVE", stationCode: "ST-JS-0001" });
    assert.equal(active.diagnostic.cn, "2011");
    const pending = tests.find((r: any) => r.mnNumber === "32011600000099");
    assert.equal(pending.access.reason, "UNBOUND");

    const instruments = (await c.call("GET", "/api/hj212-service/instruments", { token })).body.data;
    const cod = instruments.find((i: any) => i.deviceCode === "DEV-00001");
    assert.equal(cod.scopeKey, "factor:w01018");
    assert.equal(cod.matchingStatus, "MATCHED");
    assert.equal(cod.accessStationCode, "ST-JS-0001");

    const ends = (await c.call("GET", "/api/hj212-service/device-inventory", { token })).body.data;
    const gas = ends.find((e: any) => e.mnNumber === "32041200000003");
    assert.equal(gas.protocolVersion, "HJ212_2017");
    assert.deepEqual(gas.devices.map((d: any) => [d.deviceCode, d.infoId]), [["DEV-00006", "factor:a21026"], ["DEV-00006", "factor:a21002"], ["DEV-00006", "factor:a34013"]]);
  }));

test("access applications are checked, listed by status and never echo the key", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ent.admin");
    const base = { deviceSn: "GM2026X0001", initialKey: "0123456789abcdEF", stationName: "新建排口" };
    for (const [body, ok] of [
      [{ ...base, initialKey: "short" }, false],
      [{ ...base, skCreateTime: "202612010830001" }, false],
      [{ ...base, stationName: "" }, false],
      [{ ...base, skCreateTime: "20261201083000123" }, true],
    ] as const) {
      const a = await c.call("POST", "/api/hj212-service/device-provisioning", { token, body });
      assert.equal(a.status === 200, ok, JSON.stringify(a.body));
      if (ok) assert.ok(!("initialKey" in a.body.data));
    }
    assert.equal((await c.call("POST", "/api/hj212-service/device-provisioning", { token, body: base })).body.errorCode, "DATA_EXISTS");
    const pending = (await c.call("GET", "/api/hj212-service/device-provisioning?status=PENDING_APPROVAL", { token })).body.data;
    assert.deepEqual(pending.map((a: any) => a.deviceSn).sort(), ["GM2025A00017", "GM2026X0001"]);
    const all = (await c.call("GET", "/api/hj212-service/device-provisioning", { token })).body.data;
    assert.equal(all.length, 3);
  }));
