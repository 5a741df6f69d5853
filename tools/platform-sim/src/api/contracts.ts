import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { Router } from "../core/router.js";
import type { Contract, ServicePeriod } from "../seed/data.js";
import { Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { contractView } from "./business.js";
import { stationName } from "./scope.js";

// Operations contracts: first filing, renewal requests and their decisions, the enterprise's
// renewal policy, and ending or handing over stations.

interface Renewal {
  id: number; version: number; serviceContractId: number; orgCode: string; operatorCode: string; contractNumber: string;
  status: "PENDING" | "APPROVED" | "REJECTED" | "CANCELLED"; approvalMode: "AUTO" | "MANUAL"; requesterCode: string; proposedAmount: number | null;
  notes: string; terms: { relationId: number; stationCode: string; endDate: string }[]; processorCode: string | null; processTime: string | null; rejectReason: string | null;
}
interface Policy { orgCode: string; autoRenewal: boolean; version: number }
interface ContractStore { renewals: Renewal[]; policies: Map<string, Policy>; seq: number }

const stores = new WeakMap<object, ContractStore>();
function store(sim: Sim): ContractStore {
  let st = stores.get(sim.data);
  if (st) return st;
  st = { renewals: [], policies: new Map(), seq: 100 };
  const opsAdmin = sim.data.users.find((u) => u.username === "ops.admin");
  for (const c of sim.data.contracts) {
    if (!st.policies.has(c.orgCode)) st.policies.set(c.orgCode, { orgCode: c.orgCode, autoRenewal: c.autoRenewal, version: 0 });
    if (c.hasPending) {
      const current = currentPeriods(c).filter((p) => p.contractStatus !== "TERMINATED");
      st.renewals.push({
        id: ++st.seq, version: 0, serviceContractId: c.id, orgCode: c.orgCode, operatorCode: c.operatorCode, contractNumber: c.contractNumber, status: "PENDING",
        approvalMode: "MANUAL", requesterCode: opsAdmin?.userCode ?? "", proposedAmount: c.contractAmount, notes: "到期续签",
        terms: current.map((p) => ({ relationId: p.id, stationCode: p.stationCode, endDate: plusYear(p.endDate) })), processorCode: null, processTime: null, rejectReason: null,
      });
    }
  }
  stores.set(sim.data, st);
  return st;
}

const plusYear = (iso: string) => new Date(Date.parse(iso) + 365 * 86_400_000).toISOString();
const iso = (ms: number) => new Date(ms).toISOString().replace(".000Z", "Z");

function currentPeriods(c: Contract): ServicePeriod[] {
  const m = new Map<string, ServicePeriod>();
  for (const p of c.periods) m.set(p.stationCode, p);
  return [...m.values()];
}

const renewalView = (r: Renewal) => ({ ...r, terms: r.terms.map((t) => ({ ...t })) });

function side(p: Principal): "enterprise" | "operator" {
  if (!p.org) fail("ORG_SCOPE_DENIED");
  if (p.user.roles.includes("ROLE_ENTERPRISE_ADMIN") && p.org!.orgType === "ENTERPRISE") return "enterprise";
  if (p.user.roles.includes("ROLE_OPERATOR_ADMIN") && p.org!.orgType === "OPERATOR") return "operator";
  return fail("ACCESS_DENIED");
}

function instant(v: unknown, message = "日期无效"): number {
  if (typeof v !== "string" || !/^\d{4}-\d{2}-\d{2}T/.test(v)) fail("VALIDATION_FAILED", message);
  const ms = Date.parse(v as string);
  if (!Number.isFinite(ms)) fail("VALIDATION_FAILED", message);
  return ms;
}
function amount(v: unknown): number | null {
  if (v === null || v === undefined) return null;
  if (typeof v !== "number" || !Number.isFinite(v) || v < 0) fail("VALIDATION_FAILED", "合同数字字段无效");
  return v as number;
}

/** Lengthens the stations of a request: a new period from each old end to its new end. */
function apply(sim: Sim, c: Contract, r: Renewal): void {
  for (const t of r.terms) {
    const old = c.periods.find((p) => p.id === t.relationId)!;
    // the old period serves on until its end; the new one follows it
    c.periods.push({ id: nextPeriodId(sim), stationCode: t.stationCode, contractStatus: "ACTIVE", startDate: old.endDate, endDate: t.endDate, initial: false });
  }
}
function nextPeriodId(sim: Sim): number {
  return Math.max(0, ...sim.data.contracts.flatMap((c) => c.periods.map((p) => p.id))) + 1;
}

export function registerContracts(r: Router<Ctx>): void {
  const B = "/auth-service/contracts";
  const mineContract = (ctx: Ctx, id: string) => {
    const p = ctx.auth();
    const s = side(p);
    const c = ctx.sim.data.contracts.find((x) => String(x.id) === id);
    if (!c) fail("RESOURCE_NOT_FOUND", "合同不存在");
    if ((s === "enterprise" ? c!.orgCode : c!.operatorCode) !== p.org!.orgCode) fail("ORG_SCOPE_DENIED");
    return { p, s, c: c! };
  };

  r.get(`${B}/portfolio/renewals`, (ctx) => {
    const p = ctx.auth();
    side(p);
    const code = p.org!.orgCode;
    return store(ctx.sim).renewals.filter((x) => x.orgCode === code || x.operatorCode === code).map(renewalView);
  });
  r.get(`${B}/portfolio/filing-stations`, (ctx) => {
    const p = ctx.auth();
    if (side(p) !== "operator") fail("ACCESS_DENIED");
    const served = new Set(ctx.sim.data.contracts.flatMap((c) => currentPeriods(c).filter((x) => x.contractStatus !== "TERMINATED").map((x) => x.stationCode)));
    return ctx.sim.data.stations
      .filter((s) => s.operatorCode === p.org!.orgCode && !served.has(s.stationCode))
      .map((s) => ({ stationCode: s.stationCode, stationName: s.stationName, orgCode: s.orgCode, orgName: ctx.sim.org(s.orgCode)?.orgName ?? "", operatorCode: s.operatorCode }));
  });
  r.get(`${B}/renewal-policy`, (ctx) => {
    const p = ctx.auth();
    if (side(p) !== "enterprise") fail("ACCESS_DENIED");
    const st = store(ctx.sim);
    const pol = st.policies.get(p.org!.orgCode) ?? { orgCode: p.org!.orgCode, autoRenewal: false, version: 0 };
    st.policies.set(pol.orgCode, pol);
    return { ...pol };
  });
  r.put(`${B}/renewal-policy`, async (ctx) => {
    const p = ctx.auth();
    if (side(p) !== "enterprise") fail("ACCESS_DENIED");
    const body = await ctx.object();
    if (typeof body.autoRenewal !== "boolean") fail("VALIDATION_FAILED", "autoRenewal 须为布尔值");
    const st = store(ctx.sim);
    const pol = st.policies.get(p.org!.orgCode) ?? { orgCode: p.org!.orgCode, autoRenewal: false, version: 0 };
    if (body.version !== pol.version) fail("CONFLICT", "续签设置已变化，请刷新");
    pol.autoRenewal = body.autoRenewal as boolean;
    pol.version += 1;
    st.policies.set(pol.orgCode, pol);
    for (const c of ctx.sim.data.contracts) if (c.orgCode === pol.orgCode) c.autoRenewal = pol.autoRenewal;
    return { ...pol };
  });

  r.post(`${B}/portfolio`, async (ctx) => {
    const p = ctx.auth();
    if (side(p) !== "operator") fail("ACCESS_DENIED");
    const body = await ctx.object();
    const orgCode = typeof body.orgCode === "string" ? body.orgCode.trim() : "";
    const number = typeof body.contractNumber === "string" ? body.contractNumber.trim() : "";
    if (!orgCode || !number || body.confirmDelegation !== true || !Array.isArray(body.stations) || body.stations.length === 0) fail("VALIDATION_FAILED", "请完整填写企业、合同编号、站点，并确认受托登记");
    if (body.termMode !== "SHARED" && body.termMode !== "INDEPENDENT") fail("VALIDATION_FAILED", "期限模式无效");
    if (ctx.sim.data.contracts.some((c) => c.contractNumber === number)) fail("DATA_EXISTS", "合同编号已存在");
    const served = new Set(ctx.sim.data.contracts.flatMap((c) => currentPeriods(c).filter((x) => x.contractStatus !== "TERMINATED").map((x) => x.stationCode)));
    const now = ctx.sim.clock.now();
    const periods: ServicePeriod[] = [];
    let pid = nextPeriodId(ctx.sim);
    for (const s of body.stations as Record<string, unknown>[]) {
      const st = ctx.sim.data.stations.find((x) => x.stationCode === s?.stationCode);
      if (!st || st.operatorCode !== p.org!.orgCode || st.orgCode !== orgCode || served.has(st.stationCode) || periods.some((x) => x.stationCode === st.stationCode)) {
        fail("VALIDATION_FAILED", "所选站点不属于当前企业的待登记清单，请重新选择");
      }
      const start = instant(body.termMode === "SHARED" ? body.startDate : s.startDate);
      const end = instant(body.termMode === "SHARED" ? body.endDate : s.endDate);
      if (end <= start || end <= now) fail("VALIDATION_FAILED", "到期日须晚于开始日期和当前时间");
      periods.push({ id: pid++, stationCode: st!.stationCode, contractStatus: "ACTIVE", startDate: iso(start), endDate: iso(end), initial: true });
    }
    const pol = store(ctx.sim).policies.get(orgCode);
    const c: Contract = {
      id: Math.max(0, ...ctx.sim.data.contracts.map((x) => x.id)) + 1, version: 0, contractNumber: number, operatorCode: p.org!.orgCode, orgCode,
      termMode: body.termMode as Contract["termMode"], autoRenewal: pol?.autoRenewal ?? false, hasPending: false, contractAmount: amount(body.contractAmount),
      notes: typeof body.notes === "string" ? body.notes : "", periods,
    };
    ctx.sim.data.contracts.push(c);
    return new Reply(contractView(ctx.sim, c), { message: "合同已登记" });
  });

  r.post(`${B}/portfolio/:id/renewals`, async (ctx) => {
    const { p, s, c } = mineContract(ctx, ctx.params.id);
    if (s !== "operator") fail("ACCESS_DENIED");
    const body = await ctx.object();
    if (body.version !== c.version) fail("CONFLICT", "合同已变化，请重新读取合同");
    if (c.hasPending) fail("BUSINESS_RULE_VIOLATION", "已有待审批的续签申请");
    if (!Array.isArray(body.terms) || body.terms.length === 0) fail("VALIDATION_FAILED", "请选择可续签的站点");
    const live = currentPeriods(c).filter((x) => x.contractStatus !== "TERMINATED");
    const terms: Renewal["terms"] = [];
    for (const t of body.terms as Record<string, unknown>[]) {
      const period = live.find((x) => x.id === t?.relationId && x.stationCode === t?.stationCode);
      if (!period || terms.some((x) => x.stationCode === period.stationCode)) fail("VALIDATION_FAILED", "请选择可续签的站点");
      const end = instant(t.endDate, "续签到期日无效");
      if (end <= Date.parse(period!.endDate) || end <= ctx.sim.clock.now()) fail("VALIDATION_FAILED", `${stationName(ctx.sim, period!.stationCode) || period!.stationCode} 的新到期日须晚于原到期日和今天`);
      terms.push({ relationId: period!.id, stationCode: period!.stationCode, endDate: iso(end) });
    }
    if (c.termMode === "SHARED" && terms.length !== live.length) fail("VALIDATION_FAILED", "统一期限合同须全部站点一起续签");
    const st = store(ctx.sim);
    const auto = st.policies.get(c.orgCode)?.autoRenewal === true;
    const req: Renewal = {
      id: ++st.seq, version: 0, serviceContractId: c.id, orgCode: c.orgCode, operatorCode: c.operatorCode, contractNumber: c.contractNumber,
      status: auto ? "APPROVED" : "PENDING", approvalMode: auto ? "AUTO" : "MANUAL", requesterCode: p.user.userCode, proposedAmount: amount(body.proposedAmount),
      notes: typeof body.notes === "string" ? body.notes : "", terms, processorCode: auto ? "SYSTEM" : null, processTime: auto ? beijingText(ctx.sim.clock.now()) : null, rejectReason: null,
    };
    st.renewals.push(req);
    if (auto) apply(ctx.sim, c, req);
    else c.hasPending = true;
    c.version += 1;
    return new Reply(renewalView(req), { message: auto ? "续签已自动通过" : "续签已提交" });
  });

  r.post(`${B}/portfolio/renewals/:id/:action`, async (ctx) => {
    const action = ctx.params.action;
    if (!["approve", "reject", "cancel"].includes(action)) fail("NOT_FOUND");
    const st = store(ctx.sim);
    const req = st.renewals.find((x) => String(x.id) === ctx.params.id);
    if (!req) fail("RESOURCE_NOT_FOUND", "续签申请不存在");
    const p = ctx.auth();
    const s = side(p);
    if (action === "cancel" ? s !== "operator" || req!.requesterCode !== p.user.userCode : s !== "enterprise" || req!.orgCode !== p.org!.orgCode) fail("ACCESS_DENIED");
    if (req!.status !== "PENDING") fail("INVALID_WORKFLOW_STATE", "申请已处理");
    const body = await ctx.object();
    const reason = typeof body.reason === "string" ? body.reason.trim() : "";
    if (action === "reject" && (reason.length < 1 || reason.length > 500)) fail("VALIDATION_FAILED", "请填写1至500字原因");
    const c = ctx.sim.data.contracts.find((x) => x.id === req!.serviceContractId)!;
    req!.status = action === "approve" ? "APPROVED" : action === "reject" ? "REJECTED" : "CANCELLED";
    req!.version += 1;
    req!.processorCode = p.user.userCode;
    req!.processTime = beijingText(ctx.sim.clock.now());
    req!.rejectReason = action === "approve" ? null : reason;
    if (action === "approve") apply(ctx.sim, c, req!);
    c.hasPending = false;
    c.version += 1;
    return new Reply(renewalView(req!), { message: "申请已处理" });
  });

  r.post(`${B}/portfolio/:id/close`, async (ctx) => {
    const p = ctx.auth();
    if (!p.org || !p.user.roles.includes("ROLE_ENTERPRISE_ADMIN")) fail("ACCESS_DENIED");
    const c = ctx.sim.data.contracts.find((x) => String(x.id) === ctx.params.id);
    if (!c) fail("RESOURCE_NOT_FOUND", "合同不存在");
    if (c!.orgCode !== p.org!.orgCode) fail("ORG_SCOPE_DENIED");
    const body = await ctx.object();
    if (body.version !== c!.version) fail("CONFLICT", "站点状态已变化，请重新读取合同");
    const reason = typeof body.reason === "string" ? body.reason.trim() : "";
    const codes = Array.isArray(body.stationCodes) ? (body.stationCodes as unknown[]).map(String) : [];
    const live = currentPeriods(c!).filter((x) => x.contractStatus !== "TERMINATED");
    if (!reason || codes.length === 0 || new Set(codes).size !== codes.length) fail("VALIDATION_FAILED", "请选择站点并填写原因");
    if (codes.some((code) => !live.some((x) => x.stationCode === code))) fail("VALIDATION_FAILED", "站点状态已变化，请重新读取合同");
    let next: Contract | null = null;
    if (body.transfer !== undefined && body.transfer !== null) {
      const t = body.transfer as Record<string, unknown>;
      const receiver = ctx.sim.org(typeof t.operatorCode === "string" ? t.operatorCode : "");
      const number = typeof t.contractNumber === "string" ? t.contractNumber.trim() : "";
      if (!receiver || receiver.orgType !== "OPERATOR" || receiver.status !== "ACTIVE" || receiver.orgCode === c!.operatorCode || receiver.platformCode !== ctx.sim.org(c!.orgCode)?.platformCode || !number) {
        fail("VALIDATION_FAILED", "请选择有效的新运维单位并填写新合同编号");
      }
      if (t.termMode !== "SHARED" && t.termMode !== "INDEPENDENT") fail("VALIDATION_FAILED", "期限模式无效");
      const now = ctx.sim.clock.now();
      let pid = nextPeriodId(ctx.sim);
      const stations = Array.isArray(t.stations) ? (t.stations as Record<string, unknown>[]) : [];
      if (stations.length !== codes.length || stations.some((s) => !codes.includes(String(s?.stationCode)))) fail("VALIDATION_FAILED", "请选择站点并填写原因");
      const periods = stations.map((s) => {
        const end = instant(t.termMode === "SHARED" ? t.endDate : s.endDate);
        if (end <= now) fail("VALIDATION_FAILED", "新合同到期日须晚于当前时间");
        return { id: pid++, stationCode: String(s.stationCode), contractStatus: "ACTIVE" as const, startDate: iso(now), endDate: iso(end), initial: true };
      });
      next = {
        id: Math.max(0, ...ctx.sim.data.contracts.map((x) => x.id)) + 1, version: 0, contractNumber: number, operatorCode: receiver!.orgCode, orgCode: c!.orgCode,
        termMode: t.termMode as Contract["termMode"], autoRenewal: c!.autoRenewal, hasPending: false, contractAmount: null, notes: reason, periods,
      };
    }
    for (const x of live) if (codes.includes(x.stationCode)) x.contractStatus = "TERMINATED";
    c!.version += 1;
    if (next) {
      ctx.sim.data.contracts.push(next);
      for (const s of ctx.sim.data.stations) if (codes.includes(s.stationCode)) s.operatorCode = next.operatorCode;
    }
    return new Reply(
      { previousContractId: c!.id, previousVersion: c!.version, closedStationCodes: codes, contract: contractView(ctx.sim, next ?? c!) },
      { message: "所选站点已办理完成" },
    );
  });

  r.get("/auth-service/organizations/:platformCode/operators/active", (ctx) => {
    const p = ctx.auth();
    if (ctx.params.platformCode !== p.session.platformCode) fail("PLATFORM_MISMATCH");
    return ctx.sim.data.orgs
      .filter((o) => o.orgType === "OPERATOR" && o.status === "ACTIVE" && o.platformCode === ctx.params.platformCode)
      .map((o) => ({ orgCode: o.orgCode, orgName: o.orgName, orgType: "OPERATOR" }));
  });
}
