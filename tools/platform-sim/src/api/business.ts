import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Contract, InventoryItem, ServicePeriod, Todo, Workflow } from "../seed/data.js";
import { Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { stationName, stationScope } from "./scope.js";
import { workflowView } from "./tasks.js";

const DAY = 86_400_000;

function todoView(sim: Sim, t: Todo) {
  return {
    id: t.id, todoNumber: t.todoNumber, todoKind: t.todoKind, itemName: t.itemName, content: t.content, status: t.status, urgency: t.urgency,
    stationCode: t.stationCode, stationName: stationName(sim, t.stationCode), workflowId: t.workflowId, deadline: t.deadline,
  };
}

// A contract as its page reads it: the current period of each station, every period, the periods of the
// first filing, and the current names of its organisations and stations.
export function contractView(sim: Sim, c: Contract) {
  const now = sim.clock.now();
  const current = new Map<string, ServicePeriod>();
  for (const p of c.periods) current.set(p.stationCode, p);
  const period = (p: ServicePeriod) => ({
    id: p.id, stationCode: p.stationCode, orgCode: c.orgCode, operatorCode: c.operatorCode, contractStatus: p.contractStatus,
    isActive: p.contractStatus === "ACTIVE" && Date.parse(p.startDate) <= now && now < Date.parse(p.endDate),
    startDate: p.startDate, endDate: p.endDate, canRenew: p.contractStatus !== "TERMINATED" && !c.hasPending,
  });
  const enterprise = sim.org(c.orgCode);
  const operator = sim.org(c.operatorCode);
  const names = Object.fromEntries([...current.keys()].map((code) => [code, stationName(sim, code)]));
  return {
    id: c.id, version: c.version, orgCode: c.orgCode, operatorCode: c.operatorCode, contractNumber: c.contractNumber, termMode: c.termMode,
    autoRenewal: c.autoRenewal, hasPending: c.hasPending, contractAmount: c.contractAmount, notes: c.notes,
    stations: [...current.values()].map(period),
    history: c.periods.map(period),
    initialTerms: c.periods.filter((p) => p.initial).map((p) => ({ stationCode: p.stationCode, startDate: p.startDate, endDate: p.endDate })),
    display: {
      platformCode: enterprise?.platformCode ?? null, orgName: enterprise?.orgName ?? "", operatorName: operator?.orgName ?? "", stationName: names,
      warning: !enterprise || !operator || Object.values(names).some((n) => !n),
    },
  };
}

// The opened expiry and the two warning states travel beside the item's own fields.
export function inventoryView(i: InventoryItem, today: string, soon: string) {
  const expiryStatus = i.unopenedExpiryDate < today ? "expired" : i.unopenedExpiryDate <= soon ? "expiring" : "normal";
  return {
    id: i.id, itemNumber: i.itemNumber, consumableCode: i.consumableCode, consumableName: i.consumableName, consumableType: i.consumableType, status: i.status,
    heldByOperatorCode: i.heldByOperatorCode, heldByOperatorName: i.heldByOperatorName, usedByStation: i.usedByStation, usedByDevice: i.usedByDevice,
    preparerName: i.preparerName, qualityCheckerName: i.qualityCheckerName, packageDisplay: i.packageDisplay, unopenedExpiryDate: i.unopenedExpiryDate,
    openedExpiryDate: i.openedExpiryDate, sourceType: i.sourceType, expiryStatus, stockStatus: i.quantity < i.minStock ? "low" : "normal",
  };
}

function bool(v: string | null): boolean | undefined {
  if (v === null || v === "") return undefined;
  if (v !== "true" && v !== "false") fail("BAD_REQUEST", "布尔参数无效");
  return v === "true";
}

export function registerBusiness(r: Router<Ctx>): void {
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
    return pageOf(items.map((w) => workflowView(ctx.sim, w, p)), pageRequest(q));
  });
  r.get("/task-service/workflows/:id", (ctx) => {
    const { p, codes } = stationScope(ctx);
    const w = ctx.sim.data.workflows.find((x) => String(x.id) === ctx.params.id);
    if (!w) fail("RESOURCE_NOT_FOUND", "工单不存在");
    if (!codes.has(w!.stationCode)) fail("STATION_ACCESS_DENIED");
    return workflowView(ctx.sim, w!, p);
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
    return pageOf(items.map((t) => todoView(ctx.sim, t)), pageRequest(q));
  });
  r.get("/task-service/check-ins/current-status", (ctx) => {
    const p = ctx.auth();
    const c = ctx.sim.data.checkIns.find((x) => x.userCode === p.user.userCode && !x.checkedOut);
    if (!c) return { checkedIn: false, checkInTime: null, stationCode: null };
    return { checkedIn: true, checkInTime: beijingText(c.checkInTime), stationCode: c.stationCode };
  });

  // ---- contracts
  r.get("/auth-service/contracts/portfolio", (ctx) => {
    const p = ctx.auth();
    const org = p.org;
    if (!org) fail("ORG_SCOPE_DENIED");
    if (!p.user.roles.some((x) => x === "ROLE_OPERATOR_ADMIN" || x === "ROLE_ENTERPRISE_ADMIN")) fail("ACCESS_DENIED");
    return ctx.sim.data.contracts.filter((c) => c.operatorCode === org!.orgCode || c.orgCode === org!.orgCode).map((c) => contractView(ctx.sim, c));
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
    const items = ctx.sim.data.inventory
      .filter((i) => i.orgCode === p.org!.orgCode)
      .map((i) => inventoryView(i, today, soon))
      .filter((i) => (!expiry || i.expiryStatus === expiry) && (!stock || i.stockStatus === stock));
    return pageOf(items, pageRequest(q));
  });
}
