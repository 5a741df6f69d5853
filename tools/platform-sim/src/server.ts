import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { ApiError, CATALOGUE, defaultNameForStatus } from "./core/errors.js";
import { errorEnvelope, sendJson, successEnvelope } from "./core/http.js";
import { checkAnswer } from "./records/check.js";
import { Router } from "./core/router.js";
import { cookiePairs } from "./core/files.js";
import { registerAuth } from "./api/auth.js";
import { registerKnowledge } from "./api/knowledge.js";
import { registerBusiness } from "./api/business.js";
import { registerNotifications } from "./api/notifications.js";
import { registerMonitoring } from "./api/monitoring.js";
import { registerOperations } from "./api/operations.js";
import { registerLedgers } from "./api/ledgers.js";
import { registerComparison } from "./api/comparison.js";
import { registerApprovals } from "./api/approvals.js";
import { registerStations } from "./api/stations.js";
import { registerMnBinding } from "./api/mnbinding.js";
import { registerTreatment } from "./api/treatment.js";
import { registerLab } from "./api/lab.js";
import { registerCustody } from "./api/custody.js";
import { registerTasks } from "./api/tasks.js";
import { registerContracts } from "./api/contracts.js";
import { handleControl } from "./control.js";
import { serveStatic } from "./api/static.js";
import { HANDLED, makeCtx, REALMS, Reply, Sim, type Ctx, type Fault, type LogEntry, type Realm, type SimOptions } from "./sim.js";

export interface RunningSim {
  sim: Sim;
  server: Server;
  port: number;
  url: string;
  close(): Promise<void>;
}

export function buildRouter(): Router<Ctx> {
  const r = new Router<Ctx>();
  registerAuth(r);
  registerKnowledge(r);
  registerNotifications(r);
  registerBusiness(r);
  registerStations(r);
  registerMnBinding(r);
  registerMonitoring(r);
  registerComparison(r);
  registerOperations(r);
  registerLedgers(r);
  registerApprovals(r);
  registerTreatment(r);
  registerLab(r);
  registerCustody(r);
  registerTasks(r);
  registerContracts(r);
  return r;
}

const AUTH_BODY_PATHS = new Set(["/api/auth-service/login", "/api/auth-service/saas-refresh", "/api/auth-service/service-login"]);

function header(req: IncomingMessage, name: string): string | null {
  const v = req.headers[name];
  return v === undefined ? null : Array.isArray(v) ? v.join(", ") : v;
}

function logRequest(sim: Sim, req: IncomingMessage, path: string, query: string): LogEntry {
  const auth = req.headers["authorization"];
  return sim.record({
    time: sim.clock.now(),
    method: req.method ?? "",
    path,
    query,
    status: null,
    headers: {
      authorization: auth === undefined ? "absent" : /^Bearer /.test(auth) ? "bearer" : "other",
      xAppClient: header(req, "x-app-client"),
      xPlatformCode: header(req, "x-platform-code"),
      xRequestId: header(req, "x-request-id"),
      idempotencyKey: header(req, "idempotency-key"),
      contentType: header(req, "content-type"),
      userAgent: header(req, "user-agent"),
      range: header(req, "range"),
      xDesktopServer: header(req, "x-desktop-server"),
      xDesktopPreviewTicket: req.headers["x-desktop-preview-ticket"] !== undefined,
      cookieNames: cookiePairs(req).map((c) => c.name),
    },
  });
}

function sendError(sim: Sim, res: ServerResponse, err: ApiError): void {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  sendJson(res, err.status, errorEnvelope(err, sim.clock.now()));
}

async function applyFault(sim: Sim, res: ServerResponse, fault: Fault): Promise<boolean> {
  if (fault.delayMs > 0) await new Promise((r) => setTimeout(r, fault.delayMs));
  if (fault.drop) {
    res.socket?.destroy();
    return true;
  }
  if (fault.status === 0) return false;
  if (fault.body !== undefined) {
    sendJson(res, fault.status, fault.body);
    return true;
  }
  const name = fault.errorCode ?? defaultNameForStatus(fault.status) ?? "INTERNAL_ERROR";
  const entry = CATALOGUE[name];
  const env = { code: entry?.code ?? fault.status, success: false, errorCode: name, message: fault.message ?? entry?.message ?? "操作未完成，请稍后重试", data: null, timestamp: sim.clock.now() };
  sendJson(res, fault.status, env);
  return true;
}

export function createHandler(sim: Sim, router = buildRouter()) {
  return async (req: IncomingMessage, res: ServerResponse): Promise<void> => {
    const target = req.url ?? "/";
    if (!target.startsWith("/")) {
      res.writeHead(400, { "Content-Type": "text/plain" }).end("bad request target\n");
      return;
    }
    const q = target.indexOf("?");
    const rawPath = q < 0 ? target : target.slice(0, q);
    const queryText = q < 0 ? "" : target.slice(q + 1);
    if (rawPath === "/__sim" || rawPath.startsWith("/__sim/")) {
      await handleControl(sim, req, res, rawPath, new URLSearchParams(queryText));
      return;
    }
    const log = logRequest(sim, req, rawPath, queryText);
    res.on("finish", () => (log.status = res.statusCode));
    let dropAfterCommit = false;
    try {
      const fault = sim.takeFault(req.method ?? "", rawPath);
      if (fault) {
        log.fault = fault.id;
        // the request runs and commits; only its answer is lost
        if (fault.afterCommit) dropAfterCommit = true;
        else if (await applyFault(sim, res, fault)) return;
      }
      if (rawPath.startsWith("/files/") || rawPath.startsWith("/uploads/avatars/")) {
        serveStatic(sim, req, res, rawPath);
        return;
      }
      if (!rawPath.startsWith("/api/")) throw new ApiError("NOT_FOUND");
      let segments: string[];
      try {
        segments = rawPath.slice(5).split("/").map(decodeURIComponent);
      } catch {
        throw new ApiError("BAD_REQUEST", "请求路径无效");
      }
      if (segments.some((s) => s === "" || s === "." || s === ".." || s.includes("/"))) throw new ApiError("BAD_REQUEST", "请求路径无效");
      const appClient = req.headers["x-app-client"];
      if (appClient === undefined) throw new ApiError("BAD_REQUEST", "缺少客户端标识");
      if (!(REALMS as readonly string[]).includes(appClient as string)) throw new ApiError("CLIENT_REALM_MISMATCH");
      const match = router.match(req.method ?? "", segments);
      if (match === null) throw new ApiError("NOT_FOUND", "接口不存在");
      if (match === "method") throw new ApiError("METHOD_NOT_ALLOWED");
      const ctx = makeCtx(sim, req, res, rawPath, new URLSearchParams(queryText), appClient as Realm, log, match.params);
      if (AUTH_BODY_PATHS.has(rawPath)) {
        // Record what identifies the client in authentication bodies (never the password).
        const body = await ctx.body().catch(() => undefined);
        if (body && typeof body === "object" && !Array.isArray(body)) {
          const b = body as Record<string, unknown>;
          log.body = { keys: Object.keys(b).sort(), clientType: b.clientType, clientPlatform: b.clientPlatform, clientVersion: b.clientVersion, username: b.username };
        }
      }
      const out = await match.handler(ctx);
      if (out === HANDLED) return;
      // Every record answered must carry exactly the fields the console relies on.
      const problems = checkAnswer(req.method ?? "", match.pattern, out instanceof Reply ? out.data : out);
      if (problems.length) {
        sim.recordProblems.push(...problems);
        process.stderr.write(`platform-sim: record drift: ${problems.join("; ")}\n`);
        throw new ApiError("INTERNAL_ERROR", "模拟服务应答字段与接口约定不符");
      }
      if (dropAfterCommit) {
        res.socket?.destroy();
        return;
      }
      if (out instanceof Reply) {
        sendJson(res, out.opts.status ?? 200, successEnvelope(out.data, out.opts.message, sim.clock.now()), out.opts.headers);
      } else {
        sendJson(res, 200, successEnvelope(out, undefined, sim.clock.now()));
      }
    } catch (e) {
      if (e instanceof ApiError) {
        sendError(sim, res, e);
      } else {
        process.stderr.write(`platform-sim: ${req.method} ${rawPath}: ${(e as Error)?.stack ?? e}\n`);
        sendError(sim, res, new ApiError("INTERNAL_ERROR"));
      }
    }
  };
}

export async function startSim(opts: SimOptions & { port?: number; host?: string } = {}): Promise<RunningSim> {
  const sim = new Sim(opts);
  const handler = createHandler(sim);
  const server = createServer((req, res) => void handler(req, res));
  server.keepAliveTimeout = 5000;
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(opts.port ?? 0, opts.host ?? "127.0.0.1", () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  return {
    sim,
    server,
    port,
    url: `http://127.0.0.1:${port}`,
    close: () =>
      new Promise<void>((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
