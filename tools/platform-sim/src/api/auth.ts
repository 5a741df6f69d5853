import { ApiError, fail } from "../core/errors.js";
import { beijingText } from "../core/clock.js";
import { Router } from "../core/router.js";
import { menuFor, permissionsFor } from "../seed/menus.js";
import type { Org, User } from "../seed/data.js";
import { ADMIN_ROLES, Reply, REALMS, type Ctx, type Principal, type Realm, type Session, type Sim } from "../sim.js";

const PHONE = /^1[3-9]\d{9}$/;
const EMAIL = /^[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}$/;
const CREDIT_CODE = /^[0-9A-HJ-NPQRTUWXY]{18}$/;

export function profileData(sim: Sim, user: User, session: Session) {
  const org = sim.org(session.orgCode);
  const data: Record<string, unknown> = {
    user: {
      id: user.id,
      userCode: user.userCode,
      userName: user.username,
      realName: user.realName,
      avatar: `/uploads/avatars/${user.userCode}.png`,
      email: user.email,
      phone: user.phone,
      department: user.department,
      gender: user.gender,
      role: user.roles[0],
      enabled: user.status === "ACTIVE",
      loginCount: user.loginCount,
      lastLoginTime: user.lastLoginTime ? new Date(user.lastLoginTime).toISOString() : null,
      lastLoginIp: user.lastLoginIp,
    },
    roles: user.roles,
    permissions: permissionsFor(user.roles),
    sessionId: session.sessionId,
    session: { tokenExpiresIn: sim.accessTtl },
  };
  if (org) data.organization = orgView(org);
  if (session.platformCode) data.platformCode = session.platformCode;
  return data;
}

function orgView(org: Org) {
  return { organizationId: org.organizationId, orgCode: org.orgCode, orgName: org.orgName, platformCode: org.platformCode };
}

function text(body: Record<string, unknown>, key: string, label: string, required = true): string {
  const v = body[key];
  if (v === undefined || v === null || v === "") {
    if (required) fail("BAD_REQUEST", `${label}不能为空`);
    return "";
  }
  if (typeof v !== "string") fail("BAD_REQUEST", `${label}格式错误`);
  return (v as string).trim();
}

function realmOf(body: Record<string, unknown>, ctx: Ctx): Realm {
  const ct = body.clientType;
  if (typeof ct !== "string" || !(REALMS as readonly string[]).includes(ct)) fail("BAD_REQUEST", "客户端类型无效");
  if (ct !== ctx.appClient) fail("CLIENT_REALM_MISMATCH");
  return ct as Realm;
}

async function login(ctx: Ctx) {
  const { sim } = ctx;
  const body = await ctx.object();
  const username = text(body, "username", "用户名");
  const password = body.password;
  if (typeof password !== "string" || password === "") fail("BAD_REQUEST", "密码不能为空");
  const realm = realmOf(body, ctx);
  for (const k of ["clientPlatform", "clientVersion"]) {
    const v = body[k];
    if (v !== undefined && (typeof v !== "string" || v.length > 64)) fail("BAD_REQUEST", "客户端信息格式错误");
  }
  const user = sim.data.users.find((u) => u.username === username || u.phone === username);
  if (!user || user.password !== password) fail("LOGIN_FAILED");
  if (user!.status !== "ACTIVE") fail("ACCESS_DENIED", "账号已停用，请联系管理员");
  const admin = sim.isAdminUser(user!);
  // Pure administrators belong to the administration client; the administration client is for administrators only.
  if (realm === "ADMIN" && !admin) fail("CLIENT_REALM_MISMATCH");
  if (realm === "BUSINESS" && user!.roles.every((r) => ADMIN_ROLES.includes(r))) {
    fail("CLIENT_REALM_MISMATCH", "平台管理账号请前往平台管理端登录");
  }
  const session = sim.openSession(user!, realm, body.clientPlatform as string | undefined, body.clientVersion as string | undefined);
  user!.loginCount += 1;
  const pair = sim.issuePair(user!, session);
  const profile = profileData(sim, user!, session);
  user!.lastLoginTime = sim.clock.now();
  user!.lastLoginIp = ctx.req.socket.remoteAddress ?? "127.0.0.1";
  return new Reply({ ...pair, ...profile }, { message: "登录成功" });
}

async function refresh(ctx: Ctx) {
  const { sim } = ctx;
  const body = await ctx.object();
  const token = body.refreshToken;
  if (typeof token !== "string" || token === "") fail("BAD_REQUEST", "缺少刷新令牌");
  const realm = realmOf(body, ctx);
  const claims = sim.decodeSigned(token as string);
  if (!claims || claims.tokenType !== "refresh") fail("SESSION_EXPIRED", "刷新令牌无效，请重新登录");
  const record = sim.tokens.get(String(claims!.jti));
  const session = record ? sim.sessions.get(record.sessionId) : undefined;
  if (!record || !session || session.revoked) fail("SESSION_EXPIRED", "登录会话已失效，请重新登录");
  if (claims!.clientType !== realm) fail("CLIENT_REALM_MISMATCH");
  if (record!.used) {
    // A rotated refresh token came back: treat the whole session as compromised.
    sim.revokeSession(session!.sessionId);
    fail("SESSION_EXPIRED", "刷新令牌已使用，请重新登录");
  }
  if (record!.expired || record!.exp <= sim.clock.nowSeconds()) fail("SESSION_EXPIRED", "刷新令牌已过期，请重新登录");
  const user = sim.userByCode(record!.userCode);
  if (!user || user.status !== "ACTIVE") fail("SESSION_EXPIRED", "账号已停用，请联系管理员");
  record!.used = true;
  const pair = sim.issuePair(user!, session!);
  return new Reply({ ...pair, ...profileData(sim, user!, session!) }, { message: "令牌刷新成功" });
}

function logout(ctx: Ctx) {
  const { sim, req } = ctx;
  const raw = req.headersDistinct["authorization"] ?? [];
  const m = raw.length === 1 ? /^Bearer ([^\s]+)$/.exec(raw[0]) : null;
  if (!m) fail("UNAUTHENTICATED", "缺少访问令牌");
  // An expired access token may still end its own session.
  const p = sim.checkAccessToken(m![1], ctx.appClient, undefined, false);
  sim.revokeSession(p.session.sessionId);
  return new Reply(null, { message: "已退出登录" });
}

function accessibleOrgs(sim: Sim, p: Principal) {
  return p.user.memberships
    .map((c) => sim.org(c))
    .filter((o): o is Org => !!o)
    .map((o) => ({ orgCode: o.orgCode, orgName: o.orgName, orgType: o.orgType, platformCode: o.platformCode, status: o.status, isActive: o.status === "ACTIVE", isCurrent: o.orgCode === p.session.orgCode }));
}

function requireOrg(sim: Sim, code: string): Org {
  return sim.org(code) ?? fail("DATA_NOT_EXISTS", "组织不存在");
}

export function registerAuth(r: Router<Ctx>): void {
  r.post("/auth-service/login", login);
  r.post("/auth-service/saas-refresh", refresh);
  r.post("/auth-service/saas-logout", logout);
  r.post("/auth-service/service-login", () => fail("ACCESS_DENIED", "服务账号登录未开放"));

  r.get("/auth-service/saas-user-info", (ctx) => {
    const p = ctx.auth();
    return profileData(ctx.sim, p.user, p.session);
  });

  r.get("/auth-service/menus/user-routes", (ctx) => {
    const p = ctx.auth();
    const client = ctx.query.get("menuClient");
    if (client === null || !(REALMS as readonly string[]).includes(client)) fail("BAD_REQUEST", "菜单客户端参数无效");
    if (client !== p.session.clientType) fail("CLIENT_REALM_MISMATCH");
    return menuFor(p.user.roles, client as Realm, !!p.session.orgCode);
  });

  r.get("/auth-service/org-switch/current-user-orgs", (ctx) => {
    const p = ctx.auth();
    const orgs = accessibleOrgs(ctx.sim, p);
    return { currentOrgCode: p.session.orgCode ?? null, accessibleOrgs: orgs };
  });

  r.post("/auth-service/org-switch/switch/user-code/:userCode/org/:orgCode", (ctx) => {
    const p = ctx.auth();
    if (ctx.params.userCode !== p.user.userCode) fail("ACCESS_DENIED", "只能切换本人的组织");
    const org = requireOrg(ctx.sim, ctx.params.orgCode);
    if (!p.user.memberships.includes(org.orgCode)) fail("ORG_SCOPE_DENIED", "您不是该组织的成员");
    if (org.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "该组织已停用");
    p.user.currentOrg = org.orgCode;
    p.user.platformCode = org.platformCode;
    return new Reply({ switchSuccess: true }, { message: "组织切换成功" });
  });

  r.get("/auth-service/organizations/:platformCode/enterprises/active", (ctx) => {
    const p = ctx.auth();
    if (ctx.params.platformCode !== p.session.platformCode) fail("PLATFORM_MISMATCH");
    return ctx.sim.data.orgs
      .filter((o) => o.orgType === "ENTERPRISE" && o.status === "ACTIVE" && o.platformCode === ctx.params.platformCode)
      .map((o) => ({ orgCode: o.orgCode, orgName: o.orgName, orgType: "ENTERPRISE" }));
  });

  // ---- registration and organisation guide

  r.get("/auth-service/invitations/:code/validate", (ctx) => {
    const inv = ctx.sim.data.invitations.find((i) => i.code === ctx.params.code);
    const refused = (reason: string) => ({ valid: false, reason, inviteType: null, inviterName: null, targetOrgName: null, targetOrgCode: null });
    if (!inv) return refused("邀请码不存在");
    if (inv.used) return refused("邀请码已被使用");
    if (inv.expiresAt <= ctx.sim.clock.now()) return refused("邀请码已过期");
    const target = ctx.sim.org(inv.targetOrgCode);
    return { valid: true, reason: "", inviteType: inv.inviteType, inviterName: inv.inviterName, targetOrgName: target?.orgName ?? "", targetOrgCode: inv.targetOrgCode };
  });

  r.post("/auth-service/register", async (ctx) => {
    newUser(ctx.sim, await ctx.object());
    return new Reply(null, { message: "注册成功" });
  });

  r.post("/auth-service/invitations/register", async (ctx) => {
    const body = await ctx.object();
    const code = text(body, "invitationCode", "邀请码");
    const inv = ctx.sim.data.invitations.find((i) => i.code === code && !i.used && i.expiresAt > ctx.sim.clock.now());
    if (!inv) fail("BUSINESS_RULE_VIOLATION", "邀请码无效或已过期");
    const user = newUser(ctx.sim, body, inv!.platformCode);
    if (inv!.inviteType !== "ENTERPRISE") {
      const org = requireOrg(ctx.sim, inv!.targetOrgCode);
      joinOrg(user, org);
      inv!.used = true;
    }
    return new Reply(null, { message: "注册成功" });
  });

  r.post("/auth-service/register-with-org", async (ctx) => {
    const body = await ctx.object();
    const orgName = text(body, "orgName", "组织名称");
    const creditCode = text(body, "creditCode", "统一信用代码").toUpperCase();
    const orgType = text(body, "orgType", "组织类型");
    validateOrg(ctx.sim, orgName, creditCode, orgType);
    const user = newUser(ctx.sim, body);
    const org = createOrg(ctx.sim, orgName, creditCode, orgType as Org["orgType"], user.platformCode ?? "JS01");
    makeOrgAdmin(user, org);
    return new Reply(null, { message: "注册成功" });
  });

  r.post("/auth-service/my-org/create", (ctx) => {
    const p = ctx.auth();
    if (p.user.memberships.length > 0) fail("INVALID_WORKFLOW_STATE", "您已属于组织，无需创建");
    const orgName = (ctx.query.get("orgName") ?? "").trim();
    const creditCode = (ctx.query.get("creditCode") ?? "").trim();
    const orgType = ctx.query.get("orgType") ?? "";
    validateOrg(ctx.sim, orgName, creditCode, orgType);
    const platformCode = ctx.query.get("platformCode") || p.session.platformCode || "JS01";
    if (!ctx.sim.data.platforms.some((pl) => pl.platformCode === platformCode)) fail("PLATFORM_MISMATCH");
    const org = createOrg(ctx.sim, orgName, creditCode, orgType as Org["orgType"], platformCode);
    makeOrgAdmin(p.user, org);
    p.user.onboardingPending = false;
    return new Reply(null, { message: "组织创建成功" });
  });

  r.get("/auth-service/org-join/search", (ctx) => {
    ctx.auth();
    const keyword = (ctx.query.get("keyword") ?? "").trim();
    if (!keyword) fail("BAD_REQUEST", "请输入搜索关键字");
    return ctx.sim.data.orgs
      .filter((o) => o.status === "ACTIVE" && (o.orgName.includes(keyword) || o.creditCode === keyword.toUpperCase()))
      .map((o) => ({ orgCode: o.orgCode, orgName: o.orgName, creditCode: o.creditCode }));
  });

  r.post("/auth-service/org-join/apply", (ctx) => {
    const p = ctx.auth();
    const org = requireOrg(ctx.sim, (ctx.query.get("orgCode") ?? "").trim());
    if (p.user.memberships.includes(org.orgCode)) fail("DATA_EXISTS", "您已是该组织成员");
    const apps = ctx.sim.data.joinApplications;
    if (apps.some((a) => a.userCode === p.user.userCode && a.orgCode === org.orgCode && a.status === "PENDING")) fail("DATA_EXISTS", "已提交过加入申请，请等待审批");
    const app = { id: ctx.sim.nextId(), userCode: p.user.userCode, orgCode: org.orgCode, status: "PENDING" as const, remarks: ctx.query.get("remarks") ?? "", approveRemarks: "", createTime: beijingText(ctx.sim.clock.now()) };
    apps.push(app);
    return new Reply(null, { message: "申请已提交" });
  });

  r.get("/auth-service/org-join/my-applications", (ctx) => {
    const p = ctx.auth();
    return ctx.sim.data.joinApplications
      .filter((a) => a.userCode === p.user.userCode)
      .map((a) => ({ id: a.id, orgCode: a.orgCode, orgName: ctx.sim.org(a.orgCode)?.orgName ?? "", status: a.status, approveRemarks: a.approveRemarks }));
  });

  r.get("/auth-service/profile/onboarding", (ctx) => {
    const p = ctx.auth();
    return { pending: p.user.onboardingPending && p.user.memberships.length === 0 };
  });

  r.post("/auth-service/profile/onboarding/dismiss", (ctx) => {
    ctx.auth().user.onboardingPending = false;
    return null;
  });
}

function newUser(sim: Sim, body: Record<string, unknown>, platformCode = "JS01"): User {
  const username = text(body, "username", "用户名");
  if (username.length < 3 || username.length > 20) fail("VALIDATION_FAILED", "用户名长度须为3-20个字符");
  const password = body.password;
  if (typeof password !== "string" || password.length < 6) fail("VALIDATION_FAILED", "密码至少6位");
  if (body.confirmPassword !== undefined && body.confirmPassword !== password) fail("VALIDATION_FAILED", "两次密码不一致");
  const realName = text(body, "realName", "真实姓名");
  const phone = text(body, "phone", "手机号");
  if (!PHONE.test(phone)) fail("VALIDATION_FAILED", "手机号格式不正确");
  const email = text(body, "email", "邮箱", false);
  if (email && !EMAIL.test(email)) fail("VALIDATION_FAILED", "邮箱格式不正确");
  if (sim.data.users.some((u) => u.username === username)) fail("DATA_EXISTS", "用户名已存在");
  if (sim.data.users.some((u) => u.phone === phone)) fail("DATA_EXISTS", "手机号已被注册");
  const id = sim.nextId();
  const user: User = {
    id, userCode: `U${id}`, username, password: password as string, realName, email, phone, gender: "MALE", department: "",
    roles: ["ROLE_USER"], memberships: [], platformCode, status: "ACTIVE", loginCount: 0, lastLoginIp: "",
    knowledgeAdmin: false, nickname: realName, onboardingPending: true,
  };
  sim.data.users.push(user);
  return user;
}

function validateOrg(sim: Sim, orgName: string, creditCode: string, orgType: string): void {
  if (!orgName) fail("VALIDATION_FAILED", "组织名称不能为空");
  if (!CREDIT_CODE.test(creditCode)) fail("VALIDATION_FAILED", "统一信用代码格式不正确");
  if (orgType !== "OPERATOR" && orgType !== "ENTERPRISE") fail("VALIDATION_FAILED", "组织类型无效");
  if (sim.data.orgs.some((o) => o.creditCode === creditCode)) fail("DATA_EXISTS", "该统一信用代码已注册");
}

function createOrg(sim: Sim, orgName: string, creditCode: string, orgType: Org["orgType"], platformCode: string): Org {
  const id = sim.nextId();
  const org: Org = {
    organizationId: id, orgCode: `${orgType === "OPERATOR" ? "OPR" : "ENT"}-${platformCode.slice(0, 2)}-${id}`, orgName, orgType, platformCode,
    creditCode, status: "ACTIVE", contactName: "", contactPhone: "", address: "",
  };
  sim.data.orgs.push(org);
  return org;
}

function makeOrgAdmin(user: User, org: Org): void {
  user.roles = [org.orgType === "OPERATOR" ? "ROLE_OPERATOR_ADMIN" : "ROLE_ENTERPRISE_ADMIN"];
  user.memberships.push(org.orgCode);
  user.currentOrg = org.orgCode;
  user.platformCode = org.platformCode;
  user.onboardingPending = false;
}

export function joinOrg(user: User, org: Org): void {
  if (!user.memberships.includes(org.orgCode)) user.memberships.push(org.orgCode);
  if (user.roles.includes("ROLE_USER")) user.roles = [org.orgType === "OPERATOR" ? "ROLE_OPERATOR" : "ROLE_VIEWER"];
  user.currentOrg ??= org.orgCode;
  user.platformCode = org.platformCode;
  user.onboardingPending = false;
}

export { ApiError };
