import assert from "node:assert/strict";
import { test } from "node:test";
import { claimsOf, withSim } from "./helpers.js";

test("faults fail the next matching calls, then the server answers normally", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    const info = () => c.call("GET", "/api/auth-service/saas-user-info", { token });
    await c.control("POST", "/faults", { path: "/api/auth-service/saas-user-info", status: 503, count: 2 });
    await c.control("POST", "/faults", { path: "/api/station-service/*", method: "GET", status: 200, errorCode: "STATION_ACCESS_DENIED" });
    for (let i = 0; i < 2; i++) {
      const a = await info();
      assert.equal(a.status, 503);
      assert.equal(a.body.errorCode, "SERVICE_UNAVAILABLE");
      assert.equal(a.body.success, false);
    }
    assert.equal((await info()).status, 200);
    const biz = await c.call("GET", "/api/station-service/stations/simple", { token });
    assert.deepEqual([biz.status, biz.body.code, biz.body.errorCode], [200, 1107, "STATION_ACCESS_DENIED"]);
    assert.equal((await c.call("GET", "/api/station-service/stations/simple", { token })).body.code, 200);

    await c.control("POST", "/faults", { path: "/api/auth-service/saas-user-info", drop: true });
    await assert.rejects(info());
    assert.equal((await info()).status, 200);
    assert.equal((await c.control("POST", "/faults", { path: "/x" })).status, 400);
  }));

test("request log records what the server saw", () =>
  withSim({}, async (c) => {
    const { accessToken: token } = await c.login("engineer");
    await c.call("GET", "/api/knowledge-service/mine/quota", { token, headers: { "X-Platform-Code": "JS01", "X-Request-ID": "req_1_a", Cookie: "a=1; kb_x=2" } });
    const log = (await c.control("GET", "/requests")).body.entries;
    const login = log.find((e: any) => e.path === "/api/auth-service/login");
    assert.equal(login.method, "POST");
    assert.equal(login.status, 200);
    assert.equal(login.headers.authorization, "absent");
    assert.deepEqual(login.body.keys, ["clientPlatform", "clientType", "clientVersion", "password", "username"]);
    assert.equal(login.body.clientPlatform, "DESKTOP");
    assert.ok(!JSON.stringify(login).includes("Corvane@2024"), "password never logged");
    const quota = log.find((e: any) => e.path === "/api/knowledge-service/mine/quota");
    assert.deepEqual(
      { a: quota.headers.authorization, x: quota.headers.xAppClient, p: quota.headers.xPlatformCode, r: quota.headers.xRequestId, k: quota.headers.cookieNames },
      { a: "bearer", x: "BUSINESS", p: "JS01", r: "req_1_a", k: ["a", "kb_x"] },
    );
    const since = (await c.control("GET", `/requests?since=${quota.seq}`)).body.entries;
    assert.equal(since.length, 0);
    await c.control("DELETE", "/requests");
    assert.equal((await c.control("GET", "/requests")).body.entries.length, 0);
  }));

test("token expiry, session revocation, minting, clock and reset", () =>
  withSim({}, async (c) => {
    const a = await c.login("engineer");
    const b = await c.login("viewer");
    const info = (t: string) => c.call("GET", "/api/auth-service/saas-user-info", { token: t });
    assert.equal((await c.control("POST", "/tokens/expire", { userCode: claimsOf(a.accessToken).userCode })).body.expired, 1);
    assert.equal((await info(a.accessToken)).status, 401);
    assert.equal((await info(b.accessToken)).status, 200);
    const renewed = await c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: a.refreshToken, clientType: "BUSINESS" } });
    assert.equal(renewed.status, 200);

    await c.control("POST", "/tokens/expire", {});
    assert.equal((await info(b.accessToken)).status, 401);
    await c.control("POST", "/tokens/expire", { token: renewed.body.data.refreshToken });
    const refused = await c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: renewed.body.data.refreshToken, clientType: "BUSINESS" } });
    assert.equal(refused.status, 401);

    const fresh = await c.login("viewer");
    await c.control("POST", "/sessions/revoke", { userCode: claimsOf(fresh.accessToken).userCode });
    assert.equal((await info(fresh.accessToken)).status, 401);

    const minted = (await c.control("POST", "/tokens/mint", { claims: { clientType: "ADMIN", roles: "ROLE_SUPER_ADMIN" } })).body.token;
    assert.deepEqual(claimsOf(minted), { clientType: "ADMIN", roles: "ROLE_SUPER_ADMIN" });
    assert.equal((await info(minted)).status, 401, "minted tokens carry no session");

    const before = (await c.control("GET", "/clock")).body.now;
    const moved = (await c.control("POST", "/clock/advance", { seconds: 3600 })).body;
    assert.ok(moved.now - before >= 3600_000 && moved.offsetMs === 3600_000);
    assert.equal((await c.control("POST", "/clock/advance", { seconds: -1 })).status, 400);

    const kept = await c.login("engineer");
    await c.control("POST", "/reset");
    assert.equal((await info(kept.accessToken)).status, 401);
    assert.equal((await c.control("GET", "/clock")).body.offsetMs, 0);
    assert.equal((await c.control("GET", "/nothing")).status, 404);
  }));
