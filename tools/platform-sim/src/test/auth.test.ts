import { createHmac } from "node:crypto";
import assert from "node:assert/strict";
import { test } from "node:test";
import { claimsOf, PASSWORD, withSim } from "./helpers.js";

const KEY = "unit-test-signing-key";

test("login issues HS256 tokens whose claims match the profile", () =>
  withSim({ jwtKey: KEY }, async (c) => {
    const { accessToken, refreshToken, data } = await c.login("ops.admin");
    const [h, p, s] = accessToken.split(".");
    assert.equal(createHmac("sha256", KEY).update(`${h}.${p}`).digest("base64url"), s);
    assert.deepEqual(JSON.parse(Buffer.from(h, "base64url").toString()), { alg: "HS256", typ: "JWT" });
    const claims = claimsOf(accessToken);
    assert.equal(claims.clientType, "BUSINESS");
    assert.equal(claims.tokenType, "access");
    assert.equal(claims.role, "ROLE_OPERATOR_ADMIN");
    assert.deepEqual(claims.roles, ["ROLE_OPERATOR_ADMIN"]);
    assert.equal(claims.platformCode, "JS01");
    assert.equal(claims.orgCode, "OPR-JS-001");
    assert.equal(claims.userId, data.user.id);
    assert.equal(claims.userCode, data.user.userCode);
    assert.equal(claims.sessionId, data.sessionId);
    assert.ok(Number.isSafeInteger(claims.exp) && claims.exp > Date.now() / 1000);
    assert.equal(claimsOf(refreshToken).tokenType, "refresh");
    assert.equal(data.organization.platformCode, data.platformCode);
    assert.deepEqual(data.roles, ["ROLE_OPERATOR_ADMIN"]);
    assert.ok(data.permissions.every((x: string) => /^[A-Z0-9_]+:[a-z]+$/.test(x)));

    const info = await c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken });
    assert.equal(info.status, 200);
    assert.equal(info.body.data.sessionId, claims.sessionId);
    assert.equal(info.body.data.user.userCode, claims.userCode);
  }));

test("login failures: wrong password, unknown user, disabled account, malformed bodies", () =>
  withSim({}, async (c) => {
    const login = (body: unknown, headers: Record<string, string> = {}) => c.call("POST", "/api/auth-service/login", { body, headers });
    const good = { username: "engineer", password: PASSWORD, clientType: "BUSINESS" };
    const cases: [string, Promise<any>, number, string][] = [
      ["wrong password", login({ ...good, password: "nope" }), 401, "LOGIN_FAILED"],
      ["unknown user", login({ ...good, username: "ghost" }), 401, "LOGIN_FAILED"],
      ["disabled", login({ ...good, username: "disabled.user" }), 403, "ACCESS_DENIED"],
      ["no clientType", login({ username: "engineer", password: PASSWORD }), 400, "BAD_REQUEST"],
      ["array body", login([good]), 400, "BAD_REQUEST"],
      ["bad JSON", c.call("POST", "/api/auth-service/login", { rawBody: "{not json", headers: { "Content-Type": "application/json" } }), 400, "BAD_REQUEST"],
      ["text body", c.call("POST", "/api/auth-service/login", { rawBody: JSON.stringify(good), headers: { "Content-Type": "text/plain" } }), 400, "BAD_REQUEST"],
      ["empty body", c.call("POST", "/api/auth-service/login", { rawBody: "" }), 400, "BAD_REQUEST"],
    ];
    for (const [name, pending, status, errorCode] of cases) {
      const a = await pending;
      assert.equal(a.status, status, name);
      assert.equal(a.body.errorCode, errorCode, name);
      assert.equal(a.body.success, false, name);
      assert.equal(typeof a.body.message, "string", name);
    }
  }));

test("refresh rotates the pair; a reused refresh token ends the session", () =>
  withSim({}, async (c) => {
    const first = await c.login("engineer");
    const refresh = (token: string) => c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: token, clientType: "BUSINESS" } });
    const r1 = await refresh(first.refreshToken);
    assert.equal(r1.status, 200);
    assert.ok(r1.body.data.accessToken && r1.body.data.refreshToken);
    assert.notEqual(r1.body.data.refreshToken, first.refreshToken);
    assert.equal(claimsOf(r1.body.data.accessToken).sessionId, claimsOf(first.accessToken).sessionId);
    assert.equal(r1.body.data.user.userCode, claimsOf(first.accessToken).userCode);

    const reuse = await refresh(first.refreshToken);
    assert.equal(reuse.status, 401);
    assert.equal(reuse.body.errorCode, "SESSION_EXPIRED");
    const after = await c.call("GET", "/api/auth-service/saas-user-info", { token: r1.body.data.accessToken });
    assert.equal(after.status, 401);

    const wrongRealm = await c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: (await c.login("engineer")).refreshToken, clientType: "ADMIN" } });
    assert.equal(wrongRealm.status, 403);
    assert.equal(wrongRealm.body.errorCode, "CLIENT_REALM_MISMATCH");
    const asAccess = await c.call("GET", "/api/auth-service/saas-user-info", { token: (await c.login("engineer")).refreshToken });
    assert.equal(asAccess.status, 401);
  }));

test("logout revokes the session; expiry follows the simulated clock", () =>
  withSim({ accessTtlSec: 60 }, async (c) => {
    const s = await c.login("viewer");
    assert.equal((await c.call("POST", "/api/auth-service/saas-logout", { token: s.accessToken })).status, 200);
    const after = await c.call("GET", "/api/auth-service/saas-user-info", { token: s.accessToken });
    assert.equal(after.status, 401);
    assert.equal(after.body.errorCode, "SESSION_EXPIRED");
    const refresh = await c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: s.refreshToken, clientType: "BUSINESS" } });
    assert.equal(refresh.status, 401);

    const t = await c.login("viewer");
    await c.control("POST", "/clock/advance", { seconds: 61 });
    const expired = await c.call("GET", "/api/auth-service/saas-user-info", { token: t.accessToken });
    assert.equal(expired.status, 401);
    assert.equal(expired.body.errorCode, "SESSION_EXPIRED");
    const renewed = await c.call("POST", "/api/auth-service/saas-refresh", { body: { refreshToken: t.refreshToken, clientType: "BUSINESS" } });
    assert.equal(renewed.status, 200);
    assert.equal((await c.call("GET", "/api/auth-service/saas-user-info", { token: renewed.body.data.accessToken })).status, 200);
  }));

test("realm rules: administrators, client header, platform header and bad tokens", () =>
  withSim({}, async (c) => {
    const pureAdmin = await c.call("POST", "/api/auth-service/login", { body: { username: "sysadmin", password: PASSWORD, clientType: "BUSINESS" } });
    assert.equal(pureAdmin.status, 403);
    assert.equal(pureAdmin.body.errorCode, "CLIENT_REALM_MISMATCH");

    const admin = await c.login("sysadmin", "ADMIN");
    assert.equal(claimsOf(admin.accessToken).clientType, "ADMIN");
    const crossed = await c.call("GET", "/api/auth-service/saas-user-info", { token: admin.accessToken });
    assert.equal(crossed.status, 403);
    assert.equal(crossed.body.errorCode, "CLIENT_REALM_MISMATCH");

    // A business token that carries a platform administrator role: issued, for the client to refuse.
    const mixed = claimsOf((await c.login("platform.admin")).accessToken);
    assert.equal(mixed.clientType, "BUSINESS");
    assert.equal(mixed.roles, "ROLE_OPERATOR,ROLE_PLATFORM_ADMIN");

    const nonAdminToAdmin = await c.call("POST", "/api/auth-service/login", { realm: "ADMIN", body: { username: "engineer", password: PASSWORD, clientType: "ADMIN" } });
    assert.equal(nonAdminToAdmin.body.errorCode, "CLIENT_REALM_MISMATCH");
    const bodyVsHeader = await c.call("POST", "/api/auth-service/login", { body: { username: "engineer", password: PASSWORD, clientType: "ADMIN" } });
    assert.equal(bodyVsHeader.status, 403);

    const { accessToken } = await c.login("engineer");
    const cases: [string, Promise<any>, number, string][] = [
      ["no client header", c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken, realm: null }), 400, "BAD_REQUEST"],
      ["unknown client", c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken, realm: "WEB" }), 403, "CLIENT_REALM_MISMATCH"],
      ["platform header", c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken, headers: { "X-Platform-Code": "ZJ01" } }), 403, "PLATFORM_MISMATCH"],
      ["no token", c.call("GET", "/api/auth-service/saas-user-info"), 401, "UNAUTHENTICATED"],
      ["lower-case scheme", c.call("GET", "/api/auth-service/saas-user-info", { headers: { Authorization: `bearer ${accessToken}` } }), 401, "UNAUTHENTICATED"],
      ["tampered", c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken.slice(0, -2) + "xx" }), 401, "UNAUTHENTICATED"],
    ];
    for (const [name, pending, status, errorCode] of cases) {
      const a = await pending;
      assert.equal(a.status, status, name);
      assert.equal(a.body.errorCode, errorCode, name);
    }
    const matching = await c.call("GET", "/api/auth-service/saas-user-info", { token: accessToken, headers: { "X-Platform-Code": "JS01" } });
    assert.equal(matching.status, 200);
  }));

test("organisation list and switch", () =>
  withSim({}, async (c) => {
    const s = await c.login("ops.admin");
    const list = await c.call("GET", "/api/auth-service/org-switch/current-user-orgs", { token: s.accessToken });
    assert.equal(list.body.data.currentOrgCode, "OPR-JS-001");
    assert.deepEqual(list.body.data.accessibleOrgs.map((o: any) => o.orgCode), ["OPR-JS-001", "OPR-ZJ-001"]);
    const code = s.data.user.userCode;
    const denied = await c.call("POST", `/api/auth-service/org-switch/switch/user-code/${code}/org/ENT-JS-001`, { token: s.accessToken });
    assert.equal(denied.body.errorCode, "ORG_SCOPE_DENIED");
    const other = await c.call("POST", `/api/auth-service/org-switch/switch/user-code/U1001/org/OPR-ZJ-001`, { token: s.accessToken });
    assert.equal(other.status, 403);
    const ok = await c.call("POST", `/api/auth-service/org-switch/switch/user-code/${code}/org/OPR-ZJ-001`, { token: s.accessToken });
    assert.equal(ok.body.data.switchSuccess, true);
    const again = claimsOf((await c.login("ops.admin")).accessToken);
    assert.equal(again.orgCode, "OPR-ZJ-001");
    assert.equal(again.platformCode, "ZJ01");
  }));
