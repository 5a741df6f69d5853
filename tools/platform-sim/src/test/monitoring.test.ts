import assert from "node:assert/strict";
import { test } from "node:test";
import { withSim } from "./helpers.js";

const bj = (ms: number) => new Date(ms + 8 * 3600_000).toISOString().slice(0, 19).replace("T", " ");

test("time-range data: 1-based pages of typed packets with factor metadata", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const now = Date.now();
    const q = (extra: string) => c.call("GET", `/api/hj212-service/time-range-data?mnNumber=32011600000001&dataType=HOUR&startTime=${encodeURIComponent(bj(now - 10 * 3600_000))}&endTime=${encodeURIComponent(bj(now))}${extra}`, { token });
    const p1 = (await q("&page=1&pageSize=4")).body.data;
    assert.equal(p1.pagination.totalCount, 10);
    assert.equal(p1.pagination.currentCount, 4);
    assert.equal(p1.pagination.hasNext, true);
    const p3 = (await q("&page=3&pageSize=4")).body.data;
    assert.equal(p3.data.length, 2);
    assert.equal(p3.pagination.hasNext, false);
    const pk = p1.data[0];
    assert.ok(pk.dataTime > p1.data[1].dataTime, "newest first");
    const cod = pk.factorItems.find((f: any) => f.sourceCode === "w01018");
    assert.equal(cod.units.avg.status, "KNOWN");
    assert.equal(typeof cod.values.avg, "number");
    assert.equal(pk.factorItems.find((f: any) => f.sourceCode === "w01001").units.avg.status, "DIMENSIONLESS");

    for (const bad of ["&page=0", "&pageSize=5000"]) assert.equal((await q(bad)).status, 400, bad);
    const foreign = await c.call("GET", `/api/hj212-service/latest-realtime?mnNumber=33041100000001`, { token });
    assert.equal(foreign.body.errorCode, "STATION_ACCESS_DENIED");
  }));

test("raw messages are framed HJ 212 packets with a valid CRC", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const page = (await c.call("GET", "/api/hj212-service/raw-messages?page=0&size=3&mnNumber=32011600000001", { token })).body.data;
    assert.equal(page.content.length, 3);
    for (const m of page.content) {
      const frame = /^##(\d{4})(.*)([0-9A-F]{4})\r\n$/s.exec(m.rawMessage);
      assert.ok(frame, m.rawMessage);
      assert.equal(Number(frame![1]), Buffer.byteLength(frame![2]));
      let crc = 0xffff;
      for (const b of Buffer.from(frame![2])) {
        crc = (crc >> 8) ^ b;
        for (let i = 0; i < 8; i++) crc = crc & 1 ? (crc >> 1) ^ 0xa001 : crc >> 1;
      }
      assert.equal(crc.toString(16).toUpperCase().padStart(4, "0"), frame![3]);
    }
  }));

test("MN assignment checks the row version", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("ops.admin");
    const mn = "32011600000099";
    const opts = (await c.call("GET", `/api/hj212-service/station-mn-binding/mn/${mn}/assignment-options`, { token })).body.data;
    assert.ok(opts.options.length > 0);
    const stale = await c.call("POST", `/api/hj212-service/station-mn-binding/mn/${mn}/assign`, { token, body: { stationCode: opts.options[0].stationCode, version: opts.version + 1 } });
    assert.equal(stale.status, 409);
    const ok = await c.call("POST", `/api/hj212-service/station-mn-binding/mn/${mn}/assign`, { token, body: { stationCode: opts.options[0].stationCode, version: opts.version } });
    assert.equal(ok.body.data.stationCode, opts.options[0].stationCode);
    const rows = (await c.call("GET", "/api/hj212-service/station-mn-binding/all", { token })).body.data;
    assert.equal(rows.find((r: any) => r.mnNumber === mn).stationCode, opts.options[0].stationCode);
  }));
