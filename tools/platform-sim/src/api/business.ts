import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Station, Workflow } from "../seed/data.js";
import { Reply, type Ctx, type Principal, type Sim } from "../sim.js";

const DAY = 86_400_000;

// Stations the caller's organisation owns (enterprise) or operates (operations company).
export function accessibleStations(sim: Sim, p: Principal): Station[] {
  const org = p.org;
  if (!org) return fail("NO_ACCESSIBLE_STATION");
  return sim.data.stations.filter((s) => (org.orgType === "OPERATOR" ? s.operatorCode === org.orgCode : s.orgCode === org.orgCode));
}

function stationScope(ctx: Ctx): { p: Principal; stations: Station[]; codes: Set<string> } {
  const p = ctx.auth();
  const stations = accessibleStations(ctx.sim, p);
  return { p, stations, codes: new Set(stations.map((s) => s.stationCode)) };
}

function requireStation(ctx: Ctx, code: string): Station {
  const { codes } = stationScope(ctx);
  const s = ctx.sim.data.stations.find((x) => x.stationCode === code);
  if (!s) fail("RESOURCE_NOT_FOUND", "站点不存在");
  if (!codes.has(code)) fail("STATION_ACCESS_DENIED");
  return s!;
}

const stationName = (sim: Sim, code: string) => sim.data.stations.find((s) => s.stationCode === code)?.stationName ?? "";

function stationView(sim: Sim, s: Station) {
  return {
    ...s,
    orgName: sim.org(s.orgCode)?.orgName ?? "",
    operatorName: sim.org(s.operatorCode)?.orgName ?? "",
    deviceCount: sim.data.devices.filter((d) => d.stationCode === s.stationCode).length,
  };
}

function workflowView(ctx: Ctx, w: Workflow, p: Principal) {
  const mineToRun = w.assigneeUserCode === p.user.userCode && w.finishedAt === null;
  const allowed = !mineToRun ? [] : w.flowStatus === "WAIT_START" ? ["START"] : ["FILL", "SUBMIT"];
  return {
    id: w.id, workflowNo: w.workflowNumber, type: w.workflowType, flowStatus: w.flowStatus, stationCode: w.stationCode, stationName: stationName(ctx.sim, w.stationCode),
    version: 1, approvalState: null, maintenanceState: null, assigneeName: w.assigneeName, assigneeUserCode: w.assigneeUserCode,
    planStartTime: w.planStartTime, startDate: w.planStartTime, deadline: w.deadline, finishedAt: w.finishedAt, startedAt: w.flowStatus === "WAIT_START" ? null : w.planStartTime,
    completedItems: w.completedItems, totalItems: w.totalItems, createTime: w.createTime,
    taskExecution: { id: w.id, canExecute: allowed.length > 0, allowedActions: allowed, blockedReasons: mineToRun ? {} : { START: "仅任务执行人可执行" } },
  };
}

function bool(v: string | null): boolean | undefined {
  if (v === null || v === "") return undefined;
  if (v !== "true" && v !== "false") fail("BAD_REQUEST", "布尔参数无效");
  return v === "true";
}

export function registerBusiness(r: Router<Ctx>): void {
  // ---- stations and devices
  r.get("/station-service/dashboard/overview", (ctx) => {
    const { stations } = stationScope(ctx);
    const byType: Record<string, number> = {};
    for (const s of stations) byType[s.stationType] = (byType[s.stationType] ?? 0) + 1;
    return {
      stationTotal: stations.length,
      activeStations: stations.filter((s) => s.status === "ACTIVE").length,
      deviceTotal: ctx.sim.data.devices.filter((d) => stations.some((s) => s.stationCode === d.stationCode)).length,
      stationTypeStatistics: byType,
    };
  });
  r.get("/station-service/stations/simple", (ctx) => {
    const { stations } = stationScope(ctx);
    return stations.filter((s) => s.status === "ACTIVE").map((s) => ({ id: s.id, stationCode: s.stationCode, stationName: s.stationName, orgCode: s.orgCode, stationType: s.stationType, stationBusinessType: s.stationBusinessType ?? null }));
  });
  r.get("/station-service/stations", (ctx) => {
    const { stations } = stationScope(ctx);
    const q = ctx.query;
    const types = (q.get("stationType") ?? "").split(",").map((x) => x.trim()).filter(Boolean);
    const keyword = (q.get("keyword") ?? q.get("stationName") ?? "").trim();
    const items = stations
      .filter((s) => !types.length || types.includes(s.stationType))
      .filter((s) => !keyword || s.stationName.includes(keyword) || s.stationCode.includes(keyword));
    return pageOf(items.map((s) => stationView(ctx.sim, s)), pageRequest(q));
  });
  r.get("/station-service/stations/details/:stationCode", (ctx) => stationView(ctx.sim, requireStation(ctx, ctx.params.stationCode)));
  r.get("/station-service/stations/:id", (ctx) => {
    const { codes } = stationScope(ctx);
    const s = ctx.sim.data.stations.find((x) => String(x.id) === ctx.params.id);
    if (!s) fail("RESOURCE_NOT_FOUND", "站点不存在");
    if (!codes.has(s!.stationCode)) fail("STATION_ACCESS_DENIED");
    return stationView(ctx.sim, s!);
  });
  r.get("/station-service/station-certificates/expiring", (ctx) => {
    const { codes } = stationScope(ctx);
    const raw = ctx.query.get("days") ?? "30";
    if (!/^\d{1,4}$/.test(raw)) fail("BAD_REQUEST", "天数参数无效");
    const limit = beijingText(ctx.sim.clock.now() + Number(raw) * DAY).slice(0, 10);
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    return ctx.sim.data.certificates
      .filter((c) => codes.has(c.stationCode) && c.validUntil <= limit)
      .map((c) => ({ ...c, stationName: stationName(ctx.sim, c.stationCode), daysUntilExpiry: Math.round((Date.parse(c.validUntil) - Date.parse(today)) / DAY) }));
  });
  r.get("/device-service/devices", (ctx) => {
    const { codes } = stationScope(ctx);
    const sc = ctx.query.get("stationCode");
    const items = ctx.sim.data.devices.filter((d) => codes.has(d.stationCode) && (!sc || d.stationCode === sc));
    return pageOf(items.map((d) => ({ ...d, stationName: stationName(ctx.sim, d.stationCode) })), pageRequest(ctx.query));
  });
  r.get("/device-service/devices/station/:stationCode", (ctx) => {
    requireStation(ctx, ctx.params.stationCode);
    return ctx.sim.data.devices.filter((d) => d.stationCode === ctx.params.stationCode).map((d) => ({ ...d, stationName: stationName(ctx.sim, d.stationCode) }));
  });
  r.get("/device-service/devices/code/:deviceCode", (ctx) => {
    const { codes } = stationScope(ctx);
    const d = ctx.sim.data.devices.find((x) => x.deviceCode === ctx.params.deviceCode);
    if (!d) fail("DEVICE_NOT_FOUND");
    if (!codes.has(d!.stationCode)) fail("DEVICE_SCOPE_DENIED");
    return { ...d!, stationName: stationName(ctx.sim, d!.stationCode) };
  });
  r.get("/device-service/devices/:id", (ctx) => {
    const { codes } = stationScope(ctx);
    const d = ctx.sim.data.devices.find((x) => String(x.id) === ctx.params.id);
    if (!d) fail("DEVICE_NOT_FOUND");
    if (!codes.has(d!.stationCode)) fail("DEVICE_SCOPE_DENIED");
    return { ...d!, stationName: stationName(ctx.sim, d!.stationCode) };
  });

  // ---- tasks, to-dos and check-ins
  r.get("/task-service/workflows", (ctx) => {
    const { p, codes } = stationScope(ctx);
    const q = ctx.query;
    const pendingOnly = bool(q.get("pendingOnly"));
    const flowStatus = q.get("flowStatus");
    const stationCode = q.get("stationCode");
    const items = ctx.sim.data.workflows
      .filter((w) => codes.has(w.stationCode))
      .filter((w) => !pendingOnly || w.finishedAt === null)
      .filter((w) => !flowStatus || flowStatus.split(",").includes(w.flowStatus))
      .filter((w) => !stationCode || w.stationCode === stationCode)
      .sort((a, b) => a.deadline.localeCompare(b.deadline));
    return pageOf(items.map((w) => workflowView(ctx, w, p)), pageRequest(q));
  });
  r.get("/task-service/workflows/:id", (ctx) => {
    const { p, codes } = stationScope(ctx);
    const w = ctx.sim.data.workflows.find((x) => String(x.id) === ctx.params.id);
    if (!w) fail("RESOURCE_NOT_FOUND", "工单不存在");
    if (!codes.has(w!.stationCode)) fail("STATION_ACCESS_DENIED");
    return workflowView(ctx, w!, p);
  });
  r.get("/task-service/todos", (ctx) => {
    const { codes } = stationScope(ctx);
    const q = ctx.query;
    const kind = q.get("todoKind");
    const statuses = (q.get("status") ?? "").split(",").filter(Boolean);
    const items = ctx.sim.data.todos
      .filter((t) => codes.has(t.stationCode))
      .filter((t) => !kind || t.todoKind === kind)
      .filter((t) => !statuses.length || statuses.includes(t.status))
      .filter((t) => !q.get("stationCode") || t.stationCode === q.get("stationCode"));
    return pageOf(items.map((t) => ({ ...t, stationName: stationName(ctx.sim, t.stationCode) })), pageRequest(q));
  });
  r.get("/task-service/check-ins/current-status", (ctx) => {
    const p = ctx.auth();
    const c = ctx.sim.data.checkIns.find((x) => x.userCode === p.user.userCode && !x.checkedOut);
    if (!c) return { checkedIn: false, checkInTime: null, stationCode: null, stationName: null };
    return { checkedIn: true, checkInTime: beijingText(c.checkInTime), stationCode: c.stationCode, stationName: stationName(ctx.sim, c.stationCode) };
  });
  r.post("/task-service/check-ins/check-out", async (ctx) => {
    const p = ctx.auth();
    const c = ctx.sim.data.checkIns.find((x) => x.userCode === p.user.userCode && !x.checkedOut);
    if (!c) fail("INVALID_WORKFLOW_STATE", "当前未打卡进站");
    c!.checkedOut = true;
    return new Reply({ checkedIn: false, stationCode: c!.stationCode, checkOutTime: beijingText(ctx.sim.clock.now()) }, { message: "已离站" });
  });

  // ---- approvals (this service counts pages from 1)
  r.get("/approval-service/approvals/pending", (ctx) => {
    const p = ctx.auth();
    const req = pageRequest(ctx.query, 20, 1);
    const approver = p.user.roles.some((x) => ["ROLE_OPERATOR_ADMIN", "ROLE_ENTERPRISE_ADMIN", "ROLE_STATION_MANAGER", "ROLE_LAB_MANAGER", "ROLE_QC_INSPECTOR", "ROLE_PLATFORM_ADMIN"].includes(x));
    const items = ctx.sim.data.approvals.filter((a) => approver && a.status === "PENDING" && a.orgCode === p.session.orgCode);
    const page = pageOf(items.map((a) => ({ ...a, stationName: stationName(ctx.sim, a.stationCode) })), req);
    return { records: page.content, total: page.totalElements, current: req.page + 1, size: req.size, pages: page.totalPages };
  });
  r.get("/approval-service/approvals/statistics", (ctx) => {
    const p = ctx.auth();
    const mine = ctx.sim.data.approvals.filter((a) => a.orgCode === p.session.orgCode);
    return { pending: mine.filter((a) => a.status === "PENDING").length, approved: mine.filter((a) => a.status === "APPROVED").length, rejected: mine.filter((a) => a.status === "REJECTED").length };
  });
  r.get("/approval-service/approvals/:id", (ctx) => {
    const p = ctx.auth();
    const a = ctx.sim.data.approvals.find((x) => String(x.id) === ctx.params.id);
    if (!a) fail("RESOURCE_NOT_FOUND", "审批不存在");
    if (a!.orgCode !== p.session.orgCode) fail("RESOURCE_ORG_MISMATCH");
    return { ...a!, stationName: stationName(ctx.sim, a!.stationCode) };
  });

  // ---- monitoring alerts
  const alertView = (ctx: Ctx, a: (typeof ctx.sim.data.alerts)[number]) => ({ ...a, alertLevel: a.level, status: a.state, stationName: stationName(ctx.sim, a.stationCode) });
  r.get("/hj212-service/alerts/records/active", (ctx) => {
    const { codes } = stationScope(ctx);
    return ctx.sim.data.alerts.filter((a) => codes.has(a.stationCode) && a.state !== "RESOLVED").map((a) => alertView(ctx, a));
  });
  r.get("/hj212-service/alerts/records/history", (ctx) => {
    const { codes } = stationScope(ctx);
    return pageOf(ctx.sim.data.alerts.filter((a) => codes.has(a.stationCode)).map((a) => alertView(ctx, a)), pageRequest(ctx.query));
  });
  for (const action of ["acknowledge", "resolve"] as const) {
    r.post(`/hj212-service/alerts/records/:id/${action}`, (ctx) => {
      const { codes } = stationScope(ctx);
      const a = ctx.sim.data.alerts.find((x) => String(x.id) === ctx.params.id);
      if (!a) fail("RESOURCE_NOT_FOUND", "告警不存在");
      if (!codes.has(a!.stationCode)) fail("STATION_ACCESS_DENIED");
      if (a!.state === "RESOLVED" || (action === "acknowledge" && a!.state !== "ACTIVE")) fail("INVALID_WORKFLOW_STATE");
      a!.state = action === "acknowledge" ? "ACKNOWLEDGED" : "RESOLVED";
      return alertView(ctx, a!);
    });
  }
  r.get("/hj212-service/connection-tests", (ctx) => {
    const { stations } = stationScope(ctx);
    return stations.filter((s) => s.mn).map((s) => ({ mn: s.mn, stationCode: s.stationCode, stationName: s.stationName, online: true, lastDataTime: beijingText(ctx.sim.clock.now() - 60_000) }));
  });

  // ---- contracts
  r.get("/auth-service/contracts/portfolio", (ctx) => {
    const p = ctx.auth();
    const org = p.org;
    if (!org) fail("ORG_SCOPE_DENIED");
    if (!p.user.roles.some((x) => x === "ROLE_OPERATOR_ADMIN" || x === "ROLE_ENTERPRISE_ADMIN")) fail("ACCESS_DENIED");
    return ctx.sim.data.contracts
      .filter((c) => c.operatorCode === org!.orgCode || c.enterpriseCode === org!.orgCode)
      .map((c) => ({
        ...c,
        operatorName: ctx.sim.org(c.operatorCode)?.orgName ?? "",
        enterpriseName: ctx.sim.org(c.enterpriseCode)?.orgName ?? "",
        stations: c.stations.map((s) => ({ ...s, stationName: stationName(ctx.sim, s.stationCode) })),
      }));
  });

  // ---- consumables
  r.get("/consumable-service/inventory/page", (ctx) => {
    const p = ctx.auth();
    if (!p.org) fail("ORG_SCOPE_DENIED");
    const q = ctx.query;
    const expiry = q.get("expiryStatus");
    const stock = q.get("stockStatus");
    if (expiry && !["expired", "expiring", "normal"].includes(expiry)) fail("BAD_REQUEST", "有效期状态参数无效");
    if (stock && !["low", "normal"].includes(stock)) fail("BAD_REQUEST", "库存状态参数无效");
    const today = beijingText(ctx.sim.clock.now()).slice(0, 10);
    const soon = beijingText(ctx.sim.clock.now() + 30 * DAY).slice(0, 10);
    const status = (i: { unopenedExpiry: string }) => (i.unopenedExpiry < today ? "expired" : i.unopenedExpiry <= soon ? "expiring" : "normal");
    const items = ctx.sim.data.inventory
      .filter((i) => i.orgCode === p.org!.orgCode)
      .filter((i) => !expiry || status(i) === expiry)
      .filter((i) => !stock || (stock === "low" ? i.quantity < i.minStock : i.quantity >= i.minStock))
      .map((i) => ({ ...i, expiryStatus: status(i), stockStatus: i.quantity < i.minStock ? "low" : "normal", stationName: i.stationCode ? stationName(ctx.sim, i.stationCode) : null }));
    return pageOf(items, pageRequest(q));
  });
}
