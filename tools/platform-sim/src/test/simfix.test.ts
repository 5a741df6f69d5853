import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim, type Client } from "./helpers.js";

const H = "/api/hj212-service";

test("the access records report each station's saved alert switch", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const alertOf = async () => {
      const rows = (await c.call("GET", `${H}/connection-tests`, { token })).body.data as any[];
      return Object.fromEntries(rows.map((r) => [r.mnNumber, r.alert.enabled]));
    };
    assert.deepEqual(await alertOf(), { "32011600000001": true, "32041200000003": true, "32041200000004": true, "32011600000099": false });

    assert.equal((await c.call("PUT", `${H}/alerts/stations/ST-JS-0003/switch`, { token, body: { enabled: false } })).status, 200);
    assert.deepEqual(await alertOf(), { "32011600000001": true, "32041200000003": false, "32041200000004": true, "32011600000099": false });

    assert.equal((await c.call("PUT", `${H}/alerts/stations/ST-JS-0003/switch`, { token, body: { enabled: true } })).status, 200);
    assert.equal((await alertOf())["32041200000003"], true);
  }));

// ---- realtime reading extraction ------------------------------------------------------------

interface Source {
  mn: string;
  sourceCode: string;
  since: number | null;
}

const beijing = (text: unknown) => {
  const m = typeof text === "string" ? /^(\d{4}-\d\d-\d\d) (\d\d:\d\d:\d\d)$/.exec(text) : null;
  return m ? Date.parse(`${m[1]}T${m[2]}+08:00`) : null;
};
const trim = (v: unknown) => (typeof v === "string" ? v.trim() : "");

// How the console finds the data source of a device: the device's channel in the registered
// access ends of its station, checked against the current instruments of that channel.
function sourcesOf(inventory: any[], instruments: any[], station: string, device: string): Source[] {
  assert.ok(Array.isArray(inventory) && Array.isArray(instruments));
  const sources: Source[] = [];
  for (const entry of inventory.filter((e) => trim(e.stationCode) === station)) {
    assert.ok(Array.isArray(entry.devices), `devices of ${entry.mnNumber}`);
    const mn = trim(entry.mnNumber);
    for (const d of entry.devices) {
      if (trim(d.deviceCode) !== device || d.matchingStatus !== "MATCHED") continue;
      const infoId = trim(d.infoId);
      if (!/^factor:.+/.test(infoId) || !mn) continue;
      const current = instruments.filter((i) => trim(i.mnNumber) === mn && i.scopeKey === infoId && i.isCurrent === true);
      for (const i of current) {
        assert.equal(trim(i.deviceCode), device, `${infoId} names another device`);
        for (const code of [i.stationCode, i.accessStationCode]) if (trim(code)) assert.equal(trim(code), station);
        assert.equal(i.matchingStatus, "MATCHED");
        assert.equal(trim(i.deviceSn), trim(d.sn));
      }
      let since: number | null = null;
      if (current.length === 1) {
        const a = beijing(current[0].activeSince);
        const u = beijing(current[0].updateTime);
        if (a !== null && u !== null) since = Math.max(a, u);
      }
      const sourceCode = infoId.slice("factor:".length);
      if (!sources.some((s) => s.mn === mn && s.sourceCode === sourceCode)) sources.push({ mn, sourceCode, since });
    }
  }
  return sources;
}

async function associations(c: Client, user: string) {
  const { accessToken: token } = await c.login(user);
  const inventory = (await c.call("GET", `${H}/device-inventory`, { token })).body.data;
  const instruments = (await c.call("GET", `${H}/instruments`, { token })).body.data;
  return { token, inventory, instruments };
}

test("every seeded device resolves to the channels it reports, without conflict", () =>
  withSim({}, async (c) => {
    const cases: [string, string, string, string, string[], "known" | "unknown"][] = [
      ["ops.admin", "ST-JS-0001", "DEV-00001", "32011600000001", ["w01018"], "known"],
      ["ops.admin", "ST-JS-0001", "DEV-00002", "32011600000001", ["w21003"], "known"],
      // the sampler reports on a unit channel: no factor source
      ["ops.admin", "ST-JS-0001", "DEV-00003", "32011600000001", [], "known"],
      ["ops.admin", "ST-JS-0003", "DEV-00006", "32041200000003", ["a21026", "a21002", "a34013"], "known"],
      ["ops.admin", "ST-JS-0004", "DEV-00007", "32041200000004", ["w21011"], "known"],
      // reported twice on one channel: when the association began is unknown
      ["zj.ops", "ST-ZJ-0001", "DEV-00008", "33041100000001", ["w01018"], "unknown"],
    ];
    for (const [user, station, device, mn, codes, since] of cases) {
      const { inventory, instruments } = await associations(c, user);
      const sources = sourcesOf(inventory, instruments, station, device);
      assert.deepEqual(sources.map((s) => [s.mn, s.sourceCode]), codes.map((code) => [mn, code]), device);
      for (const s of sources) assert.equal(s.since === null, since === "unknown", `${device} since`);
    }

    // Every instrument row stands for a device of its station's inventory, on the same channel.
    const { inventory, instruments } = await associations(c, "ops.admin");
    for (const i of instruments) {
      const entry = inventory.find((e: any) => e.mnNumber === i.mnNumber);
      assert.ok(entry.devices.some((d: any) => d.infoId === i.scopeKey && d.deviceCode === i.deviceCode && d.sn === i.deviceSn), i.id);
    }
    assert.equal(new Set(instruments.map((i: any) => i.id)).size, instruments.length);
    // An MN without a station reports for no device.
    assert.deepEqual(inventory.find((e: any) => e.mnNumber === "32011600000099").devices, []);
  }));

test("the realtime records of a resolved source carry a usable reading", () =>
  withSim({}, async (c) => {
    const { token, inventory, instruments } = await associations(c, "ops.admin");
    const [source] = sourcesOf(inventory, instruments, "ST-JS-0001", "DEV-00001");
    assert.ok(source.since !== null);

    const now = (await c.control("GET", "/health")).body.now as number;
    const start = Math.floor(now / 60_000) * 60_000 - 10 * 60_000;
    const text = (t: number) => new Date(t + 8 * 3_600_000).toISOString().slice(0, 19).replace("T", " ");
    const query = new URLSearchParams({ mnNumber: source.mn, dataType: "REALTIME", startTime: text(start), endTime: text(start + 60_000), page: "1", pageSize: "1000" });
    const reply = (await c.call("GET", `${H}/time-range-data?${query}`, { token })).body.data;
    assert.equal(reply.mnNumber, source.mn);
    assert.equal(reply.dataType, "REALTIME");
    // both ends of the one-minute window are included
    assert.deepEqual(reply.pagination, { totalCount: 2, currentPage: 1, pageSize: 1000, currentCount: 2, hasNext: false });

    for (const record of reply.data) {
      assert.equal(record.mnNumber, source.mn);
      assert.equal(record.dataType, "REALTIME");
      const t = beijing(record.dataTime)!;
      assert.ok(t >= start && t <= start + 60_000 && t >= source.since!, record.dataTime);
      const items = record.factorItems.filter((it: any) => it.sourceCode === source.sourceCode);
      assert.equal(items.length, 1);
      const [item] = items;
      assert.equal(item.monitoringFactors, "COD");
      assert.equal(item.resolutionStatus, "RESOLVED");
      assert.ok(trim(item.instanceKey));
      assert.deepEqual(item.units.rtd, { symbol: "mg/L", status: "KNOWN" });
      assert.equal(item.valueTypes.rtd, "NUMBER");
      assert.ok(Number.isFinite(item.values.rtd));
    }
  }));

test("recipients take the notification channels this platform offers, and only those", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("station.manager");
    const channels = (await c.call("GET", "/api/auth-service/notification/channels", { token })).body.data;
    assert.deepEqual(channels, ["SYSTEM", "EMAIL", "SMS"]);

    const add = (list: string[]) =>
      c.call("POST", `${H}/alerts/rules/3/recipients`, { token, body: { recipientType: "ROLE", recipientRole: "ROLE_OPERATOR", notificationChannels: JSON.stringify(list) } });
    const added = await add(["SYSTEM", "SMS"]);
    assert.equal(added.status, 200);
    assert.deepEqual(JSON.parse(added.body.data.notificationChannels), ["SYSTEM", "SMS"]);
    const refused = await add(["SYSTEM", "WECHAT"]);
    assert.equal(refused.body.errorCode, "VALIDATION_FAILED");
  }));
