import type { IncomingMessage, ServerResponse } from "node:http";
import { ApiError } from "./core/errors.js";
import { readJson, sendJson } from "./core/http.js";
import { joinOrg } from "./api/auth.js";
import { labStore } from "./api/lab.js";
import { custodyStore } from "./api/custody.js";
import { replacementStore } from "./api/operations.js";
import { requireCheckOutConfirmation } from "./api/tasks.js";
import { holdSubmissions, KINDS, ledgerRows, type Category } from "./api/ledgers.js";
import { comparisonRows } from "./api/comparison.js";
import { DEMO_PASSWORD } from "./seed/data.js";
import { pathMatches, type Sim } from "./sim.js";

// Test-only interface; the console never calls anything under this prefix.
class ControlError extends Error {}

function bad(message: string): never {
  throw new ControlError(message);
}

async function body(req: IncomingMessage): Promise<Record<string, unknown>> {
  let b: unknown;
  try {
    b = await readJson(req);
  } catch (e) {
    bad(e instanceof ApiError ? e.message : "invalid body");
  }
  if (b === undefined) return {};
  if (typeof b !== "object" || b === null || Array.isArray(b)) bad("body must be a JSON object");
  return b as Record<string, unknown>;
}

const optString = (b: Record<string, unknown>, k: string): string | undefined => {
  const v = b[k];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "string") bad(`${k} must be a string`);
  return v as string;
};

const optInt = (b: Record<string, unknown>, k: string, min: number, max: number): number | undefined => {
  const v = b[k];
  if (v === undefined || v === null) return undefined;
  if (typeof v !== "number" || !Number.isInteger(v) || v < min || v > max) bad(`${k} must be an integer ${min}-${max}`);
  return v as number;
};

export async function handleControl(sim: Sim, req: IncomingMessage, res: ServerResponse, path: string, query: URLSearchParams): Promise<void> {
  const ok = (data: Record<string, unknown> = {}) => sendJson(res, 200, { ok: true, ...data });
  const method = req.method ?? "GET";
  const route = `${method} ${path.replace(/\/+$/, "")}`;
  try {
    switch (route) {
      case "GET /__sim/health":
        return ok({ now: sim.clock.now() });
      case "POST /__sim/reset":
        sim.reset();
        return ok();
      case "GET /__sim/accounts":
        return ok({
          password: DEMO_PASSWORD,
          accounts: sim.data.users.map((u) => ({ username: u.username, realName: u.realName, userCode: u.userCode, roles: u.roles, orgCode: u.currentOrg ?? null, platformCode: u.platformCode ?? null, status: u.status })),
        });
      case "GET /__sim/requests": {
        const since = Number(query.get("since") ?? "0");
        const p = query.get("path");
        const method = query.get("method");
        const entries = sim.log.filter((e) => e.seq > since && (!p || pathMatches(p, e.path)) && (!method || e.method === method));
        return ok({ entries, last: sim.log.length ? sim.log[sim.log.length - 1].seq : 0 });
      }
      case "DELETE /__sim/requests":
        sim.log.length = 0;
        return ok();
      case "GET /__sim/faults":
        return ok({ faults: sim.faults });
      case "DELETE /__sim/faults":
        sim.faults = [];
        return ok();
      case "POST /__sim/faults": {
        const b = await body(req);
        const drop = b.drop === true;
        if (b.afterCommit !== undefined && (b.afterCommit !== true || !drop)) bad("afterCommit needs drop: true");
        const status = optInt(b, "status", 0, 599) ?? (drop ? 0 : undefined);
        if (status === undefined) bad("status is required (or drop: true)");
        if (status !== 0 && status < 200) bad("status must be 0 or 200-599");
        const fault = sim.addFault({
          path: optString(b, "path"),
          method: optString(b, "method")?.toUpperCase(),
          status: status!,
          errorCode: optString(b, "errorCode"),
          message: optString(b, "message"),
          body: b.body,
          drop,
          afterCommit: b.afterCommit === true ? true : undefined,
          delayMs: optInt(b, "delayMs", 0, 120_000) ?? 0,
          remaining: optInt(b, "count", 1, 1000) ?? 1,
        });
        return ok({ fault });
      }
      case "POST /__sim/tokens/expire": {
        const b = await body(req);
        const kind = optString(b, "kind");
        if (kind !== undefined && !["access", "refresh", "both"].includes(kind)) bad("kind must be access, refresh or both");
        const expired = sim.expireTokens({ token: optString(b, "token"), userCode: optString(b, "userCode"), kind: kind as "access" | "refresh" | "both" | undefined });
        return ok({ expired });
      }
      case "POST /__sim/tokens/mint": {
        const b = await body(req);
        const claims = b.claims;
        if (typeof claims !== "object" || claims === null || Array.isArray(claims)) bad("claims must be an object");
        return ok({ token: sim.mint(claims as Record<string, unknown>) });
      }
      case "POST /__sim/sessions/revoke": {
        const b = await body(req);
        const userCode = optString(b, "userCode");
        const sessionId = optString(b, "sessionId");
        let n = 0;
        for (const s of sim.sessions.values()) {
          if ((userCode && s.userCode !== userCode) || (sessionId && s.sessionId !== sessionId) || s.revoked) continue;
          sim.revokeSession(s.sessionId);
          n++;
        }
        return ok({ revoked: n });
      }
      case "GET /__sim/clock":
        return ok({ now: sim.clock.now(), offsetMs: sim.clock.offset });
      case "POST /__sim/clock/advance": {
        const b = await body(req);
        const ms = optInt(b, "ms", 0, 10 * 365 * 86_400_000) ?? (optInt(b, "seconds", 0, 10 * 365 * 86_400) ?? bad("seconds or ms is required")) * 1000;
        sim.clock.advance(ms);
        return ok({ now: sim.clock.now(), offsetMs: sim.clock.offset });
      }
      case "POST /__sim/check-ins": {
        // check a user in at a station, out, or let the check-in run out (older than 360 minutes)
        const b = await body(req);
        const user = sim.data.users.find((u) => u.username === b.username || u.userCode === b.userCode);
        if (!user) bad("unknown user");
        const state = optString(b, "state") ?? "in";
        const open = sim.data.checkIns.filter((c) => c.userCode === user!.userCode && !c.checkedOut);
        if (state === "in") {
          const stationCode = optString(b, "stationCode");
          if (!sim.data.stations.some((s) => s.stationCode === stationCode)) bad("unknown stationCode");
          for (const c of open) c.checkedOut = true;
          const minutesAgo = optInt(b, "minutesAgo", -1440, 10_000) ?? 0;
          const checkIn = { id: sim.nextId(), userCode: user!.userCode, stationCode: stationCode!, checkInTime: sim.clock.now() - minutesAgo * 60_000, checkedOut: false };
          sim.data.checkIns.push(checkIn);
          return ok({ checkIn });
        }
        if (state === "out") {
          for (const c of open) c.checkedOut = true;
          return ok({ checkedOut: open.length });
        }
        if (state === "expired") {
          for (const c of open) c.checkInTime = sim.clock.now() - 361 * 60_000;
          return ok({ expired: open.length });
        }
        return bad("state must be in, out or expired");
      }
      case "POST /__sim/ledger-approval/hold": {
        // the next submissions are accepted without an approval yet (still being synchronised)
        const b = await body(req);
        holdSubmissions(sim, optInt(b, "count", 0, 100) ?? 1);
        return ok();
      }
      case "POST /__sim/check-out/confirmation": {
        // the next check-outs are answered as still needing confirmation
        const b = await body(req);
        requireCheckOutConfirmation(sim, optInt(b, "count", 0, 100) ?? 1);
        return ok();
      }
      case "GET /__sim/ledgers": {
        const category = query.get("category") ?? "";
        if (!KINDS.some((k) => k.category === category)) bad("category must be CALIBRATION, VERIFICATION, EXCEPTION or MAINTENANCE");
        return ok({ records: ledgerRows(sim, category as Category) });
      }
      case "GET /__sim/comparisons":
        return ok(comparisonRows(sim));
      case "GET /__sim/consumables": {
        const it = sim.data.inventory.find((i) => i.itemNumber === query.get("itemNumber"));
        if (!it) bad("unknown itemNumber");
        return ok({ itemNumber: it!.itemNumber, quantity: it!.quantity, status: it!.status, replacements: replacementStore(sim).records.filter((r) => r.itemNumber === it!.itemNumber) });
      }
      case "GET /__sim/lab": {
        const st = labStore(sim);
        return ok({ preparations: st.preparations, cancellations: st.cancellations, stockSolutions: st.stockSolutions, materials: st.materials, samples: st.samples, records: st.records, corrections: st.corrections });
      }
      case "POST /__sim/lab/receipt-delay": {
        // a receipt shows in the laboratory view only this long after it was posted
        const b = await body(req);
        labStore(sim).receiptDelayMs = optInt(b, "ms", 0, 600_000) ?? 0;
        return ok();
      }
      case "GET /__sim/custody": {
        const st = custodyStore(sim);
        return ok({ devices: st.devices, custodies: st.custodies });
      }
      case "POST /__sim/custody/skew-receipts": {
        // the next action answers report the custody one version ahead (the write itself happens)
        const b = await body(req);
        custodyStore(sim).skewedReceipts = optInt(b, "count", 0, 100) ?? 1;
        return ok();
      }
      case "POST /__sim/notifications": {
        const b = await body(req);
        const user = sim.data.users.find((u) => u.username === b.username || u.userCode === b.userCode);
        if (!user) bad("unknown user");
        const n = {
          id: sim.nextId(), receiverUserCode: user!.userCode, title: optString(b, "title") ?? "测试通知", content: optString(b, "content") ?? "",
          notificationType: optString(b, "notificationType") ?? "system_announcement", priority: (optString(b, "priority") ?? "normal") as "normal",
          isRead: false, readTime: null, createTime: new Date(sim.clock.now() + 8 * 3600_000).toISOString().slice(0, 19).replace("T", " "),
          senderUserName: "系统", stationCode: null, relatedEntityType: null, relatedEntityId: null, linkUrl: null, businessStatus: null,
          sendStatus: "SUCCESS" as const, extraData: null,
        };
        sim.data.notifications.push(n);
        return ok({ notification: n });
      }
    }
    const m = /^POST \/__sim\/join-applications\/(\d+)\/decide$/.exec(route);
    if (m) {
      const b = await body(req);
      const app = sim.data.joinApplications.find((a) => a.id === Number(m[1]));
      if (!app || app.status !== "PENDING") bad("no pending application with that id");
      app!.status = b.approve === true ? "APPROVED" : "REJECTED";
      app!.approveRemarks = optString(b, "remarks") ?? "";
      if (app!.status === "APPROVED") joinOrg(sim.userByCode(app!.userCode)!, sim.org(app!.orgCode)!);
      return ok({ application: app });
    }
    sendJson(res, 404, { ok: false, error: `unknown control route ${route}` });
  } catch (e) {
    if (e instanceof ControlError) sendJson(res, 400, { ok: false, error: e.message });
    else sendJson(res, 500, { ok: false, error: String((e as Error)?.message ?? e) });
  }
}
