import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const station = {
  stationName: "长芦化工园区雨水排口", stationType: "WATER", stationLevel: "MUNICIPAL", status: "ACTIVE", orgCode: "ENT-JS-001",
  address: "江苏省南京市六合区长芦街道方水路11号", longitude: 118.84, latitude: 32.26,
};

test("station writes: create, update, toggle, delete and restore within the caller's scope", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const created = await c.call("POST", "/api/station-service/stations", { token, body: station });
    assert.equal(created.status, 200, JSON.stringify(created.body));
    const s = created.body.data;
    assert.match(s.stationCode, /^ST-JS-\d{5}$/);
    assert.equal(s.operatorCode, "OPR-JS-001");
    assert.equal(s.enterpriseName, "南京化工园区污水处理有限公司");

    const list = await c.call("GET", "/api/station-service/stations?stationTypes=WATER,WASTEWATER&keyword=雨水&size=50", { token });
    assert.ok(list.body.data.content.some((x: any) => x.stationCode === s.stationCode));
    const treatment = await c.call("GET", "/api/station-service/stations?stationType=WASTEWATER_TREATMENT", { token });
    assert.deepEqual(treatment.body.data.content.map((x: any) => x.stationCode), ["ST-JS-0002"]);

    const updated = await c.call("PUT", `/api/station-service/stations/${s.id}`, { token, body: { ...station, stationName: "雨水排口（改）", stationType: "WASTEWATER_TREATMENT", stationLevel: "" } });
    assert.equal(updated.status, 200);
    assert.equal(updated.body.data.stationBusinessType, "WASTEWATER_TREATMENT");

    const off = await c.call("PUT", `/api/station-service/stations/${s.id}/toggle-status?enabled=false`, { token });
    assert.equal(off.body.data.status, "INACTIVE");
    assert.equal((await c.call("PUT", `/api/station-service/stations/${s.id}/toggle-status?enabled=maybe`, { token })).status, 400);

    assert.equal((await c.call("DELETE", `/api/station-service/stations/${s.id}`, { token })).status, 200);
    assert.equal((await c.call("GET", `/api/station-service/stations/details/${s.stationCode}`, { token })).body.errorCode, "RESOURCE_NOT_FOUND");
    assert.equal((await c.call("PUT", `/api/station-service/stations/${s.id}/restore`, { token })).status, 200);
    assert.equal((await c.call("GET", `/api/station-service/stations/details/${s.stationCode}`, { token })).status, 200);

    // A station with devices cannot be deleted.
    assert.equal((await c.call("DELETE", "/api/station-service/stations/1", { token })).body.errorCode, "BUSINESS_RULE_VIOLATION");
  }));

test("station bodies are checked and kept to the caller's organisations and permissions", () =>
  withSim({}, async (c) => {
    const ops = (await c.login("ops.admin")).accessToken;
    for (const [body, code] of [
      [{ ...station, stationName: "" }, "VALIDATION_FAILED"],
      [{ ...station, stationType: "SPACE" }, "VALIDATION_FAILED"],
      [{ ...station, stationLevel: "" }, "VALIDATION_FAILED"],
      [{ ...station, orgCode: "OPR-JS-001" }, "VALIDATION_FAILED"],
      [{ ...station, longitude: 200 }, "VALIDATION_FAILED"],
      [{ ...station, orgCode: "ENT-ZJ-001" }, "PLATFORM_MISMATCH"],
    ] as const) {
      const a = await c.call("POST", "/api/station-service/stations", { token: ops, body });
      assert.equal(a.body.errorCode, code, JSON.stringify(body));
    }
    const ent = (await c.login("ent.admin")).accessToken;
    assert.equal((await c.call("POST", "/api/station-service/stations", { token: ent, body: { ...station, orgCode: "ENT-JS-002" } })).body.errorCode, "ORG_SCOPE_DENIED");
    const engineer = (await c.login("engineer")).accessToken;
    assert.equal((await c.call("POST", "/api/station-service/stations", { token: engineer, body: station })).status, 403);
    // Another company's station is out of reach.
    const zj = (await c.login("zj.ops")).accessToken;
    assert.equal((await c.call("PUT", "/api/station-service/stations/1/toggle-status?enabled=false", { token: zj })).body.errorCode, "STATION_ACCESS_DENIED");
  }));

test("unassigned devices are found by organisation and assigned to and removed from a station", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const free = await c.call("GET", "/api/device-service/devices/search?page=0&size=100&unassigned=true&orgCode=ENT-JS-001", { token });
    assert.equal(free.status, 200);
    const devices = free.body.data.content;
    assert.ok(devices.length >= 3);
    assert.ok(devices.every((d: any) => d.stationCode === "" && d.orgCode === "ENT-JS-001"));
    const typed = await c.call("GET", "/api/device-service/devices/search?unassigned=true&orgCode=ENT-JS-001&deviceType=GENERAL", { token });
    assert.deepEqual(typed.body.data.content.map((d: any) => d.deviceType), ["GENERAL"]);

    const general = typed.body.data.content[0];
    const other = (await c.call("GET", "/api/device-service/devices/search?unassigned=true&orgCode=ENT-JS-002", { token })).body.data.content[0];
    const add = await c.call("POST", "/api/station-service/stations/ST-JS-0001/devices/batch", { token, body: [general.id, other.deviceCode, "NOPE"] });
    assert.equal(add.status, 200);
    assert.equal(add.body.data.successCount, 1);
    const skipped = await c.call("GET", `/api/device-service/devices/code/${other.deviceCode}`, { token });
    assert.equal(skipped.body.data.stationCode, "", "a device of another enterprise stays unassigned");
    const at = await c.call("GET", "/api/device-service/devices/station/ST-JS-0001", { token });
    assert.ok(at.body.data.some((d: any) => d.deviceCode === general.deviceCode));

    const remove = await c.call("DELETE", "/api/station-service/stations/ST-JS-0001/devices/batch", { token, body: [general.deviceCode] });
    assert.equal(remove.body.data.successCount, 1);
    const back = await c.call("GET", `/api/device-service/devices/code/${general.deviceCode}`, { token });
    assert.equal(back.body.data.stationCode, "");

    // The enterprise of another platform sees none of them.
    const zj = (await c.login("zj.ops")).accessToken;
    assert.equal((await c.call("GET", `/api/device-service/devices/${general.id}`, { token: zj })).body.errorCode, "DEVICE_SCOPE_DENIED");
  }));

test("device records, factors and the QR image address", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const made = await c.call("POST", "/api/device-service/devices", { token, body: { deviceName: "备用采样器", deviceType: "WATER_SAMPLER", orgCode: "ENT-JS-001" } });
    assert.equal(made.status, 200);
    const code = made.body.data.deviceCode;
    assert.equal((await c.call("GET", `/api/device-service/devices/check-code?deviceCode=${code}`, { token })).body.data.exists, true);
    assert.equal((await c.call("POST", "/api/device-service/devices", { token, body: { deviceName: "x", deviceType: "ROCKET" } })).body.errorCode, "VALIDATION_FAILED");
    assert.equal((await c.call("PUT", `/api/device-service/devices/${made.body.data.id}`, { token, body: { deviceName: "改名" } })).body.data.deviceName, "改名");

    const factors = await c.call("GET", "/api/device-service/param-instances/device/DEV-00001/factors", { token });
    assert.deepEqual(factors.body.data.map((f: any) => f.factorCode), ["w01018", "w21003"]);

    const qr = await c.call("POST", "/api/qrcode-service/device-service/devices/code/DEV-00001", { token });
    assert.equal(qr.status, 200);
    assert.match(qr.body.data.qrcodeUrl, /^data:image\/png;base64,iVBOR/);

    assert.equal((await c.call("DELETE", `/api/device-service/devices/${made.body.data.id}`, { token })).status, 200);
    assert.equal((await c.call("DELETE", "/api/device-service/devices/1", { token })).body.errorCode, "BUSINESS_RULE_VIOLATION");
  }));
