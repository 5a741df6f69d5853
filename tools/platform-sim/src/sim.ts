import { randomBytes, randomUUID } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { Clock } from "./core/clock.js";
import { ApiError, fail } from "./core/errors.js";
import { MAX_JSON_BYTES, readJson } from "./core/http.js";
import { signJwt, verifyJwt, type Claims } from "./core/jwt.js";
import { seed, type Data, type Org, type User } from "./seed/data.js";

export const REALMS = ["BUSINESS", "ADMIN"] as const;
export type Realm = (typeof REALMS)[number];
export const ADMIN_ROLES = ["ROLE_SUPER_ADMIN", "ROLE_SYSTEM_ADMIN", "ROLE_PLATFORM_ADMIN"];

export interface SimOptions {
  jwtKey?: string | Buffer;
  accessTtlSec?: number;
  refreshTtlSec?: number;
  previewTtlSec?: number;
}

export interface Session {
  sessionId: string;
  userCode: string;
  clientType: Realm;
  orgCode?: string;
  platformCode?: string;
  createdAt: number;
  revoked: boolean;
  clientPlatform?: string;
  clientVersion?: string;
}

export interface TokenRecord {
  jti: string;
  kind: "access" | "refresh";
  sessionId: string;
  userCode: string;
  exp: number;
  expired: boolean;
  used: boolean;
}

export interface Grant {
  fileId: string;
  contextId: string;
  cookieValue: string;
  expiresAt: number;
  sessionId: string;
  userCode: string;
}

export interface Fault {
  id: number;
  path?: string;
  method?: string;
  status: number;
  errorCode?: string;
  message?: string;
  body?: unknown;
  drop: boolean;
  /** run the request, then close the connection instead of answering */
  afterCommit?: boolean;
  delayMs: number;
  remaining: number;
}

export interface LogEntry {
  seq: number;
  time: number;
  method: string;
  path: string;
  query: string;
  status: number | null;
  headers: {
    authorization: "absent" | "bearer" | "other";
    xAppClient: string | null;
    xPlatformCode: string | null;
    xRequestId: string | null;
    idempotencyKey: string | null;
    contentType: string | null;
    userAgent: string | null;
    range: string | null;
    xDesktopServer: string | null;
    xDesktopPreviewTicket: boolean;
    cookieNames: string[];
  };
  body?: Record<string, unknown>;
  fault?: number;
}

export interface Principal {
  user: User;
  session: Session;
  claims: Claims;
  token: string;
  org?: Org;
}

export class Sim {
  readonly clock = new Clock();
  readonly key: Buffer;
  readonly accessTtl: number;
  readonly refreshTtl: number;
  readonly previewTtl: number;
  data!: Data;
  sessions = new Map<string, Session>();
  tokens = new Map<string, TokenRecord>();
  grants = new Map<string, Grant>();
  faults: Fault[] = [];
  log: LogEntry[] = [];
  private logSeq = 0;
  private faultSeq = 0;

  constructor(opts: SimOptions = {}) {
    this.key = typeof opts.jwtKey === "string" ? Buffer.from(opts.jwtKey, "utf8") : opts.jwtKey ?? randomBytes(32);
    this.accessTtl = opts.accessTtlSec ?? 1800;
    this.refreshTtl = opts.refreshTtlSec ?? 7 * 86400;
    this.previewTtl = opts.previewTtlSec ?? 600;
    if (this.previewTtl < 1 || this.previewTtl > 600) throw new Error("platform-sim: preview lifetime must be 1-600 seconds");
    this.reset();
  }

  /** Record drifts found in answers since the start (each also failed its request). */
  readonly recordProblems: string[] = [];

  reset(): void {
    this.clock.reset();
    this.data = seed(this.clock.now());
    this.sessions.clear();
    this.tokens.clear();
    this.grants.clear();
    this.faults = [];
    this.log = [];
    this.logSeq = 0;
  }

  nextId(): number {
    return ++this.data.nextId;
  }

  // ---- users and organisations

  userByCode(code: string): User | undefined {
    return this.data.users.find((u) => u.userCode === code);
  }

  org(code: string | undefined): Org | undefined {
    return code ? this.data.orgs.find((o) => o.orgCode === code) : undefined;
  }

  isAdminUser(user: User): boolean {
    return user.roles.some((r) => ADMIN_ROLES.includes(r));
  }

  // ---- tokens

  private sign(user: User, session: Session, kind: "access" | "refresh"): { token: string; exp: number } {
    const now = this.clock.nowSeconds();
    const exp = now + (kind === "access" ? this.accessTtl : this.refreshTtl);
    const jti = randomUUID();
    const claims: Claims = {
      sub: user.userCode,
      jti,
      iat: now,
      exp,
      tokenType: kind,
      clientType: session.clientType,
      userId: user.id,
      userCode: user.userCode,
      username: user.username,
      role: user.roles[0],
      roles: user.rolesClaim ?? user.roles,
      sessionId: session.sessionId,
    };
    if (session.platformCode) claims.platformCode = session.platformCode;
    if (session.orgCode) claims.orgCode = session.orgCode;
    this.tokens.set(jti, { jti, kind, sessionId: session.sessionId, userCode: user.userCode, exp, expired: false, used: false });
    return { token: signJwt(claims, this.key), exp };
  }

  issuePair(user: User, session: Session) {
    const access = this.sign(user, session, "access");
    const refresh = this.sign(user, session, "refresh");
    return { accessToken: access.token, refreshToken: refresh.token, expiresIn: this.accessTtl };
  }

  openSession(user: User, clientType: Realm, clientPlatform?: string, clientVersion?: string): Session {
    const org = this.org(user.currentOrg);
    const session: Session = {
      sessionId: randomUUID().replace(/-/g, ""),
      userCode: user.userCode,
      clientType,
      orgCode: org?.orgCode,
      platformCode: org?.platformCode ?? user.platformCode,
      createdAt: this.clock.now(),
      revoked: false,
      clientPlatform,
      clientVersion,
    };
    this.sessions.set(session.sessionId, session);
    return session;
  }

  // Mints a token with arbitrary claims for client-side tests (signed with the server key).
  mint(claims: Claims): string {
    return signJwt(claims, this.key);
  }

  decodeSigned(token: string): Claims | null {
    return verifyJwt(token, this.key);
  }

  // Checks a bearer token of a request in the given realm and returns who it belongs to.
  authenticate(req: IncomingMessage, appClient: string): Principal {
    const raw = req.headersDistinct["authorization"] ?? [];
    if (raw.length === 0) fail("UNAUTHENTICATED", "缺少访问令牌，请先登录");
    if (raw.length > 1) fail("UNAUTHENTICATED", "访问令牌格式错误");
    const m = /^Bearer ([^\s]+)$/.exec(raw[0]);
    if (!m) fail("UNAUTHENTICATED", "访问令牌格式错误");
    return this.checkAccessToken(m![1], appClient, req.headers["x-platform-code"] as string | undefined, true);
  }

  checkAccessToken(token: string, appClient: string, platformHeader: string | undefined, enforceExpiry: boolean): Principal {
    const claims = this.decodeSigned(token);
    if (!claims) fail("UNAUTHENTICATED", "访问令牌无效");
    if (claims!.tokenType !== "access") fail("UNAUTHENTICATED", "访问令牌类型错误");
    const record = this.tokens.get(String(claims!.jti));
    const session = record ? this.sessions.get(record.sessionId) : undefined;
    if (!record || !session || session.revoked) fail("SESSION_EXPIRED", "登录会话已失效，请重新登录");
    if (enforceExpiry && (record!.expired || record!.exp <= this.clock.nowSeconds())) fail("SESSION_EXPIRED", "访问令牌已过期");
    const user = this.userByCode(record!.userCode);
    if (!user || user.status !== "ACTIVE") fail("SESSION_EXPIRED", "账号已停用，请联系管理员");
    if (claims!.clientType !== appClient) fail("CLIENT_REALM_MISMATCH");
    if (platformHeader !== undefined && platformHeader !== (claims!.platformCode ?? "")) fail("PLATFORM_MISMATCH");
    return { user: user!, session: session!, claims: claims!, token, org: this.org(session!.orgCode) };
  }

  revokeSession(sessionId: string): void {
    const s = this.sessions.get(sessionId);
    if (s) s.revoked = true;
    for (const [id, g] of this.grants) if (g.sessionId === sessionId) this.grants.delete(id);
  }

  // ---- control: token expiry

  expireTokens(filter: { token?: string; userCode?: string; kind?: "access" | "refresh" | "both" }): number {
    let jti: string | undefined;
    if (filter.token) {
      const claims = this.decodeSigned(filter.token);
      if (!claims || typeof claims.jti !== "string") throw new ApiError("BAD_REQUEST", "令牌无效");
      jti = claims.jti;
    }
    const kind = filter.kind ?? (jti ? "both" : "access");
    let n = 0;
    for (const r of this.tokens.values()) {
      if (jti && r.jti !== jti) continue;
      if (filter.userCode && r.userCode !== filter.userCode) continue;
      if (kind !== "both" && r.kind !== kind) continue;
      if (!r.expired) n++;
      r.expired = true;
    }
    return n;
  }

  // ---- request log and faults

  record(entry: Omit<LogEntry, "seq">): LogEntry {
    const e = { seq: ++this.logSeq, ...entry };
    this.log.push(e);
    if (this.log.length > 2000) this.log.splice(0, this.log.length - 2000);
    return e;
  }

  addFault(f: Omit<Fault, "id">): Fault {
    const fault = { id: ++this.faultSeq, ...f };
    this.faults.push(fault);
    return fault;
  }

  takeFault(method: string, path: string): Fault | undefined {
    const i = this.faults.findIndex((f) => (!f.method || f.method === method) && (!f.path || pathMatches(f.path, path)));
    if (i < 0) return undefined;
    const f = this.faults[i];
    f.remaining -= 1;
    if (f.remaining <= 0) this.faults.splice(i, 1);
    return f;
  }
}

// A fault path matches itself; one ending in "*" matches everything that begins with the rest.
export function pathMatches(pattern: string, path: string): boolean {
  return pattern.endsWith("*") ? path.startsWith(pattern.slice(0, -1)) : pattern === path;
}

export interface Ctx {
  sim: Sim;
  req: IncomingMessage;
  res: ServerResponse;
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  appClient: Realm;
  log: LogEntry;
  body(): Promise<unknown>;
  object(): Promise<Record<string, unknown>>;
  auth(): Principal;
}

// A treatment entry may hold 500 items with their snapshots and texts.
const TREATMENT_PREFIX = "/api/station-service/treatment/";
const TREATMENT_JSON_BYTES = 8 << 20;

export function makeCtx(sim: Sim, req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams, appClient: Realm, log: LogEntry, params: Record<string, string>): Ctx {
  let bodyPromise: Promise<unknown> | undefined;
  let principal: Principal | undefined;
  const ctx: Ctx = {
    sim, req, res, method: req.method ?? "GET", path, params, query, appClient, log,
    body: () => (bodyPromise ??= readJson(req, path.startsWith(TREATMENT_PREFIX) ? TREATMENT_JSON_BYTES : MAX_JSON_BYTES)),
    object: async () => {
      const b = await ctx.body();
      if (typeof b !== "object" || b === null || Array.isArray(b)) fail("BAD_REQUEST", "请求体必须是JSON对象");
      return b as Record<string, unknown>;
    },
    auth: () => (principal ??= sim.authenticate(req, appClient)),
  };
  return ctx;
}

// A handler's answer when it needs more than the default success envelope.
export class Reply {
  constructor(
    readonly data: unknown,
    readonly opts: { message?: string; status?: number; headers?: Record<string, string | string[]> } = {},
  ) {}
}

// Returned by handlers that wrote the response themselves.
export const HANDLED = Symbol("handled");
