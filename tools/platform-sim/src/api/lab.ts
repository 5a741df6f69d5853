// Laboratory: reagent preparations and dilutions, sample reception, retention, bottle-sharing rules,
// measurement records and their review. Writes are keyed on the body's `requestKey`: a replay of
// the same key and content answers the first result, the same key with other content is 409.
import { beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import type { Router } from "../core/router.js";
import type { Ctx, Principal, Sim } from "../sim.js";

const DAY = 86_400_000;
const LAB_CODE = "LAB-JS-001";
const LAB_NAME = "中心实验室";

type Row = Record<string, unknown>;

interface Keyed {
  content: string;
  answer: unknown;
}

export interface LabStore {
  preparations: Row[];
  cancellations: Row[];
  materials: Row[];
  stockSolutions: Row[];
  samples: Row[];
  retains: Row[];
  rules: Row[];
  records: Row[];
  aliquots: Row[];
  corrections: Row[];
  keys: Map<string, Keyed>;
  /** how long after a physical receipt the laboratory view shows `receivedAt` */
  receiptDelayMs: number;
  nextNumber: number;
}

const stores = new WeakMap<object, LabStore>();

export function labStore(sim: Sim): LabStore {
  let st = stores.get(sim.data);
  if (st) return st;
  const now = sim.clock.now();
  const day = (d: number) => beijingText(now + d * DAY).slice(0, 10);
  const material = (id: number, itemNumber: string, materialName: string, materialCode: string, availableQuantity: number, packageUnit: string, expiry: number | null, qualityStatus = "QUALIFIED") => ({
    id, itemNumber, materialName, materialCode, labCode: LAB_CODE, qualityStatus, status: "IN_STOCK", availableQuantity, packageUnit, expiryDate: expiry === null ? null : day(expiry),
  });
  const stock = (id: number, solutionNumber: string, solutionName: string, monitoringFactors: string, concentration: number, concentrationUnit: string, availableQuantity: number, expiry: number) => ({
    id, solutionNumber, solutionName, solutionType: "STOCK_SOLUTION", labCode: LAB_CODE, status: "IN_STOCK", qualityStatus: "QUALIFIED", availableQuantity, packageUnit: "mL",
    concentration, concentrationUnit, monitoringFactors, expiryDate: day(expiry),
  });
  const prep = (id: number, name: string, factor: string, conc: number, theoretical: number, actual: number, quality: string, ageDays: number, expiryDays: number): Row => ({
    id, version: 1, preparationNumber: `PZ${day(-ageDays).replace(/-/g, "")}${String(id).padStart(3, "0")}`, consumableType: "STANDARD", targetType: "FINISHED_PRODUCT",
    consumableCode: `STD-${factor}`, consumableName: name, itemNumber: `STD-L01-${day(-ageDays).replace(/-/g, "")}-${String(id).padStart(3, "0")}-B001`, monitoringFactors: factor,
    actualParameter: conc, parameterUnit: "mg/L", targetParameter: conc, preparationDate: day(-ageDays), preparationTime: `${day(-ageDays)} 09:30:00`, preparer: "lab.tech", preparerName: "赵磊",
    labCode: LAB_CODE, labName: LAB_NAME, storageLocation: "试剂柜 A-1", preparationMethod: "称量溶解定容", preparationFormula: null, preparationQuantity: 1, theoreticalQuantity: theoretical,
    actualQuantity: actual, lossRate: Number((((theoretical - actual) / theoretical) * 100).toFixed(2)), shelfLifeAfterPreparation: 30, shelfLifeAfterOpening: 7,
    calculatedExpiryDate: day(expiryDays), qualityCheckResult: quality, status: "ACTIVE", remarks: "", materials: [], sourceSolutionNumber: null,
  });
  st = {
    preparations: [
      prep(1, "COD标准溶液 100mg/L", "COD", 100, 1000, 980, "PASSED", 3, 27),
      prep(2, "氨氮标准使用液 10mg/L", "NH3-N", 10, 500, 410, "PENDING", 1, 12),
      prep(3, "总磷标准使用液 2mg/L", "TP", 2, 250, 240, "PASSED", 10, 60),
    ],
    cancellations: [],
    materials: [
      material(1, "RM-H2O-001", "纯水", "RM-H2O", 20000, "mL", null),
      material(2, "RM-K2CR2O7-001", "重铬酸钾", "RM-K2CR2O7", 250, "g", 300),
      material(3, "RM-H2SO4-001", "浓硫酸", "RM-H2SO4", 0, "mL", 300),
    ],
    stockSolutions: [
      stock(1, "MY-COD-1000-01", "COD母液 1000mg/L", "COD", 1000, "mg/L", 500, 60),
      stock(2, "MY-NH3N-1000-01", "氨氮母液 1000mg/L", "NH3-N", 1000, "mg/L", 25, 60),
      stock(3, "MY-TP-1-01", "总磷母液 1g/L", "TP", 1, "g/L", 400, 60),
    ],
    samples: [
      { id: 1, sampleCode: "SY-20261215-001", sampleName: "总排口水样", stationCode: "ST-JS-0001", stationName: "长芦化工园区总排口", factors: "COD,NH3-N", sentAt: beijingText(now - 3600_000), receiverLabCode: LAB_CODE, validUntil: beijingText(now + 2 * DAY), state: "SENT", receivedAtMs: 0, reason: null },
      { id: 2, sampleCode: "SY-20261215-002", sampleName: "雨水排口水样", stationCode: "ST-JS-0001", stationName: "长芦化工园区总排口", factors: "COD", sentAt: beijingText(now - 2 * 3600_000), receiverLabCode: LAB_CODE, validUntil: beijingText(now + DAY), state: "SENT", receivedAtMs: 0, reason: null },
    ],
    retains: [],
    rules: [],
    records: [],
    aliquots: [],
    corrections: [],
    keys: new Map(),
    receiptDelayMs: 0,
    nextNumber: 100,
  };
  stores.set(sim.data, st);
  return st;
}

const today = (sim: Sim) => beijingText(sim.clock.now()).slice(0, 10);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : NaN);
const text = (v: unknown) => (typeof v === "string" ? v : "");

function labUser(ctx: Ctx, permission?: string): Principal {
  const p = ctx.auth();
  if (p.session.orgCode !== "OPR-JS-001") fail("ORG_SCOPE_DENIED");
  if (permission && !permissionsOf(p).includes(permission)) fail("ACCESS_DENIED");
  return p;
}

function permissionsOf(p: Principal): string[] {
  const r = p.user.roles;
  const out: string[] = [];
  if (r.some((x) => ["ROLE_LAB_MANAGER", "ROLE_LAB_TECHNICIAN", "ROLE_QC_INSPECTOR", "ROLE_OPERATOR_ADMIN"].includes(x))) out.push("LAB:view");
  if (r.some((x) => ["ROLE_LAB_MANAGER", "ROLE_LAB_TECHNICIAN"].includes(x))) out.push("PREPARATION:create", "LAB_MEASURE:submit");
  if (r.includes("ROLE_LAB_MANAGER")) out.push("LAB:manage", "LAB_MEASURE:approve");
  return out;
}

/** Runs a keyed write once; a replay of the same key and content answers the first result. */
function keyed(st: LabStore, scope: string, body: Row, run: () => unknown): unknown {
  const key = text(body.requestKey);
  if (!/^[A-Za-z0-9_-]{16,64}$/.test(key)) fail("BAD_REQUEST", "请求编号无效");
  const content = JSON.stringify(body);
  const seen = st.keys.get(`${scope}:${key}`);
  if (seen) {
    if (seen.content !== content) fail("CONFLICT", "请求编号已用于其他内容");
    return seen.answer;
  }
  const answer = run();
  st.keys.set(`${scope}:${key}`, { content, answer });
  return answer;
}

function onlyFields(body: Row, allowed: readonly string[]) {
  for (const k of Object.keys(body)) if (!allowed.includes(k)) fail("BAD_REQUEST", `未知字段 ${k}`);
}

const PREPARATION_FIELDS = [
  "requestKey", "consumableType", "targetType", "consumableCode", "consumableName", "monitoringFactors", "actualParameter", "parameterUnit", "targetParameter",
  "preparationDate", "labCode", "storageLocation", "preparationMethod", "preparationFormula", "preparationQuantity", "theoreticalQuantity", "actualQuantity",
  "shelfLifeAfterPreparation", "shelfLifeAfterOpening", "remarks", "materials",
];
const DILUTION_FIELDS = [
  "requestKey", "sourceSolutionNumber", "sourceParameter", "targetParameter", "targetProductVolume", "consumableType", "targetType", "consumableName", "preparationDate",
  "labCode", "storageLocation", "preparationQuantity", "diluentItemNumber", "sourceActualUsage", "diluentActualUsage", "actualOutputQuantity",
  "theoreticalQuantity", "shelfLifeAfterPreparation", "shelfLifeAfterOpening", "remarks",
];

function newPreparation(ctx: Ctx, p: Principal, st: LabStore, body: Row, extra: Row): Row {
  const now = ctx.sim.clock.now();
  const id = ctx.sim.nextId();
  const date = text(body.preparationDate) || today(ctx.sim);
  const n = ++st.nextNumber;
  const theoretical = num(body.theoreticalQuantity);
  const actual = num(extra.actualQuantity ?? body.actualQuantity);
  const shelf = Number.isFinite(num(body.shelfLifeAfterPreparation)) ? num(body.shelfLifeAfterPreparation) : 30;
  const factor = text(body.monitoringFactors) || text(extra.monitoringFactors);
  const row: Row = {
    id, version: 0, preparationNumber: `PZ${date.replace(/-/g, "")}${String(n).padStart(3, "0")}`, consumableType: text(body.consumableType) || "REAGENT",
    targetType: text(body.targetType) || "FINISHED_PRODUCT", consumableCode: text(body.consumableCode) || `AUTO-${factor || "RGT"}-${n}`, consumableName: text(body.consumableName),
    itemNumber: `STD-L01-${date.replace(/-/g, "")}${beijingText(now).slice(11, 16).replace(":", "")}-${String(n).padStart(3, "0")}-B001`, monitoringFactors: factor || null,
    actualParameter: body.actualParameter ?? extra.actualParameter ?? null, parameterUnit: text(body.parameterUnit) || "mg/L", targetParameter: body.targetParameter ?? null,
    preparationDate: date, preparationTime: beijingText(now), preparer: p.user.username, preparerName: p.user.realName, labCode: LAB_CODE, labName: LAB_NAME,
    storageLocation: text(body.storageLocation), preparationMethod: text(body.preparationMethod), preparationFormula: body.preparationFormula ?? null,
    preparationQuantity: Number.isFinite(num(body.preparationQuantity)) ? num(body.preparationQuantity) : 1, theoreticalQuantity: Number.isFinite(theoretical) ? theoretical : null,
    actualQuantity: Number.isFinite(actual) ? actual : null,
    lossRate: Number.isFinite(theoretical) && theoretical > 0 && Number.isFinite(actual) ? Number((((theoretical - actual) / theoretical) * 100).toFixed(2)) : 0,
    shelfLifeAfterPreparation: shelf, shelfLifeAfterOpening: Number.isFinite(num(body.shelfLifeAfterOpening)) ? num(body.shelfLifeAfterOpening) : 7,
    calculatedExpiryDate: beijingText(now + shelf * DAY).slice(0, 10), qualityCheckResult: "PENDING", status: "ACTIVE", remarks: text(body.remarks),
    materials: extra.materials ?? [], sourceSolutionNumber: null, ...extra.dilution as Row,
  };
  st.preparations.unshift(row);
  return row;
}

function preparation(ctx: Ctx): { st: LabStore; row: Row } {
  const st = labStore(ctx.sim);
  const row = st.preparations.find((x) => String(x.id) === ctx.params.id);
  if (!row) fail("DATA_NOT_EXISTS", "配制记录不存在");
  return { st, row: row! };
}

const cancellationsOf = (st: LabStore, id: unknown) => st.cancellations.filter((c) => c.preparationId === id);
const withHistory = (st: LabStore, row: Row) => ({ ...row, cancellations: cancellationsOf(st, row.id).map(publicCancellation) });
const publicCancellation = (c: Row) => { const { requestedByCode: _r, ...rest } = c; return rest; };

export function registerLab(r: Router<Ctx>): void {
  // ---- preparations
  r.get("/lab-service/labs", (ctx) => { labUser(ctx); return [{ labCode: LAB_CODE, labName: LAB_NAME }]; });
  r.get("/lab-service/preparations", (ctx) => {
    labUser(ctx, "LAB:view");
    const st = labStore(ctx.sim);
    const q = ctx.query;
    const keyword = q.get("keyword") ?? "";
    const rows = st.preparations.filter((x) =>
      (!q.get("consumableType") || x.consumableType === q.get("consumableType")) &&
      (!q.get("qualityCheckResult") || x.qualityCheckResult === q.get("qualityCheckResult")) &&
      (!q.get("status") || x.status === q.get("status")) &&
      (!q.get("startDate") || text(x.preparationDate) >= q.get("startDate")!) && (!q.get("endDate") || text(x.preparationDate) <= q.get("endDate")!) &&
      (!keyword || [x.preparationNumber, x.consumableName].some((v) => text(v).includes(keyword))));
    return pageOf(rows.map((x) => withHistory(st, x)), pageRequest(q));
  });
  r.get("/lab-service/preparations/number/:number", (ctx) => {
    labUser(ctx, "LAB:view");
    const st = labStore(ctx.sim);
    const row = st.preparations.find((x) => x.preparationNumber === ctx.params.number);
    if (!row) fail("DATA_NOT_EXISTS", "配制记录不存在");
    return withHistory(st, row!);
  });
  r.get("/lab-service/preparations/trace/:number", (ctx) => {
    labUser(ctx, "LAB:view");
    const st = labStore(ctx.sim);
    const row = st.preparations.find((x) => x.preparationNumber === ctx.params.number);
    if (!row) fail("DATA_NOT_EXISTS", "配制记录不存在");
    const source = row!.sourceSolutionNumber ? st.stockSolutions.find((s) => s.solutionNumber === row!.sourceSolutionNumber) ?? null : null;
    return { preparationNumber: row!.preparationNumber, materials: row!.materials, sourceSolution: source, cancellations: cancellationsOf(st, row!.id).map(publicCancellation) };
  });
  r.get("/lab-service/preparations/:id", (ctx) => { labUser(ctx, "LAB:view"); const { st, row } = preparation(ctx); return withHistory(st, row); });
  r.get("/lab-service/raw-materials/inventory", (ctx) => {
    labUser(ctx, "LAB:view");
    const q = ctx.query;
    const keyword = q.get("keyword") ?? "";
    const rows = labStore(ctx.sim).materials.filter((m) => (!q.get("labCode") || m.labCode === q.get("labCode")) && (!q.get("qualityStatus") || m.qualityStatus === q.get("qualityStatus")) &&
      (q.get("availableForPreparation") !== "true" || num(m.availableQuantity) > 0) && (!keyword || text(m.materialName).includes(keyword)));
    return pageOf(rows, pageRequest(q));
  });
  r.get("/lab-service/stock-solutions", (ctx) => {
    labUser(ctx, "LAB:view");
    const q = ctx.query;
    const rows = labStore(ctx.sim).stockSolutions.filter((s) => (!q.get("labCode") || s.labCode === q.get("labCode")) && (!q.get("solutionType") || s.solutionType === q.get("solutionType")) &&
      (q.get("availableForPreparation") !== "true" || num(s.availableQuantity) > 0));
    return pageOf(rows, pageRequest(q));
  });
  r.post("/lab-service/preparations", async (ctx) => {
    const p = labUser(ctx, "PREPARATION:create");
    const st = labStore(ctx.sim);
    const body = await ctx.object();
    onlyFields(body, PREPARATION_FIELDS);
    return keyed(st, "preparation", body, () => {
      const lines = Array.isArray(body.materials) ? (body.materials as Row[]) : [];
      if (lines.length === 0) fail("VALIDATION_FAILED", "请至少添加一种原料");
      const used = lines.map((l) => {
        const m = st.materials.find((x) => x.itemNumber === l.itemNumber);
        if (!m) fail("VALIDATION_FAILED", "原料瓶号不存在");
        if (!(num(l.actualUsage) > 0) || num(l.actualUsage) > num(m!.availableQuantity)) fail("BUSINESS_RULE_VIOLATION", "实际用量超过该瓶可用量");
        return { m: m!, l };
      });
      for (const { m, l } of used) m.availableQuantity = num(m.availableQuantity) - num(l.actualUsage);
      const row = newPreparation(ctx, p, st, body, {
        materials: used.map(({ m, l }) => ({ itemNumber: m.itemNumber, materialName: m.materialName, materialCode: m.materialCode, unit: m.packageUnit, role: text(l.role) || "SOLUTE",
          theoreticalUsage: num(l.theoreticalUsage), actualUsage: num(l.actualUsage) })),
      });
      return { id: row.id, preparationNumber: row.preparationNumber };
    });
  });
  r.post("/lab-service/preparations/dilution", async (ctx) => {
    const p = labUser(ctx, "PREPARATION:create");
    const st = labStore(ctx.sim);
    const body = await ctx.object();
    onlyFields(body, DILUTION_FIELDS);
    return keyed(st, "dilution", body, () => {
      const source = st.stockSolutions.find((s) => s.solutionNumber === body.sourceSolutionNumber);
      if (!source || source.status === "EXHAUSTED") fail("BUSINESS_RULE_VIOLATION", "源母液已不可用，请重新选择");
      const cs = num(source!.concentration);
      const ct = num(body.targetParameter);
      if (num(body.sourceParameter) !== cs) fail("VALIDATION_FAILED", "源母液浓度与库存不一致");
      if (!(ct > 0 && ct < cs)) fail("VALIDATION_FAILED", "请输入有效的目标浓度");
      for (const k of ["targetProductVolume", "preparationQuantity", "sourceActualUsage", "diluentActualUsage", "actualOutputQuantity"]) if (!(num(body[k]) > 0)) fail("VALIDATION_FAILED", `${k} 须为正数`);
      if (num(body.sourceActualUsage) > num(source!.availableQuantity)) fail("BUSINESS_RULE_VIOLATION", `母液可用量不足！需要 ${num(body.sourceActualUsage)} mL，当前可用 ${num(source!.availableQuantity)} mL`);
      const diluent = st.materials.find((m) => m.itemNumber === body.diluentItemNumber);
      if (!diluent || num(body.diluentActualUsage) > num(diluent.availableQuantity)) fail("BUSINESS_RULE_VIOLATION", "稀释剂可用量不足");
      source!.availableQuantity = num(source!.availableQuantity) - num(body.sourceActualUsage);
      diluent!.availableQuantity = num(diluent!.availableQuantity) - num(body.diluentActualUsage);
      const row = newPreparation(ctx, p, st, { ...body, monitoringFactors: source!.monitoringFactors, theoreticalQuantity: body.theoreticalQuantity ?? num(body.targetProductVolume) * num(body.preparationQuantity) }, {
        actualQuantity: num(body.actualOutputQuantity), actualParameter: ct,
        materials: [
          { itemNumber: source!.solutionNumber, materialName: source!.solutionName, materialCode: source!.solutionNumber, unit: "mL", role: "SOLUTE", theoreticalUsage: num(body.targetProductVolume) * num(body.preparationQuantity) * ct / cs, actualUsage: num(body.sourceActualUsage) },
          { itemNumber: diluent!.itemNumber, materialName: diluent!.materialName, materialCode: diluent!.materialCode, unit: diluent!.packageUnit, role: "DILUENT", theoreticalUsage: null, actualUsage: num(body.diluentActualUsage) },
        ],
        dilution: { sourceSolutionNumber: source!.solutionNumber, sourceParameter: cs, targetProductVolume: num(body.targetProductVolume), diluentItemNumber: diluent!.itemNumber,
          sourceActualUsage: num(body.sourceActualUsage), diluentActualUsage: num(body.diluentActualUsage) },
      });
      return { id: row.id, preparationNumber: row.preparationNumber };
    });
  });
  r.post("/lab-service/preparations/from-formula", async (ctx) => {
    const p = labUser(ctx, "PREPARATION:create");
    const st = labStore(ctx.sim);
    const body = await ctx.object();
    onlyFields(body, PREPARATION_FIELDS);
    return keyed(st, "formula", body, () => {
      if (!text(body.preparationFormula).trim()) fail("VALIDATION_FAILED", "请填写配方");
      const row = newPreparation(ctx, p, st, body, {});
      return { id: row.id, preparationNumber: row.preparationNumber };
    });
  });
  r.post("/lab-service/preparations/:id/quality-check", async (ctx) => {
    labUser(ctx, "LAB:manage");
    const { row } = preparation(ctx);
    const body = await ctx.object();
    if (!["PASSED", "FAILED", "SCRAPPED"].includes(text(body.qualityCheckResult))) fail("VALIDATION_FAILED", "质检结果无效");
    if (row.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE");
    row.qualityCheckResult = body.qualityCheckResult;
    row.version = num(row.version) + 1;
    return withHistory(labStore(ctx.sim), row);
  });
  r.post("/lab-service/preparations/:id/cancellations", async (ctx) => {
    const p = labUser(ctx, "PREPARATION:create");
    const { st, row } = preparation(ctx);
    const body = await ctx.object();
    onlyFields(body, ["mode", "reason", "evidence", "version", "requestKey"]);
    return keyed(st, `cancel:${row.id}`, body, () => {
      if (!["UNMIXED", "DISPOSED"].includes(text(body.mode))) fail("VALIDATION_FAILED", "取消方式无效");
      if (!text(body.reason).trim() || !text(body.evidence).trim() || text(body.evidence).length > 2000) fail("VALIDATION_FAILED", "请填写原因和证据，并确认记录版本有效");
      if (body.version !== row.version) fail("CONFLICT");
      if (row.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "该批次已有取消申请");
      const c: Row = { id: ctx.sim.nextId(), preparationId: row.id, mode: body.mode, reason: body.reason, evidence: body.evidence, status: "PENDING", requestedBy: p.user.realName,
        requestedByCode: p.user.userCode, requestTime: beijingText(ctx.sim.clock.now()), reviewer: null, reviewReason: null, reviewTime: null };
      st.cancellations.push(c);
      row.status = "CANCELLATION_PENDING";
      row.version = num(row.version) + 1;
      return publicCancellation(c);
    });
  });
  r.post("/lab-service/preparations/:id/cancellations/:cid/review", async (ctx) => {
    const p = labUser(ctx, "LAB:manage");
    const { st, row } = preparation(ctx);
    const c = st.cancellations.find((x) => String(x.id) === ctx.params.cid && x.preparationId === row.id);
    if (!c) fail("DATA_NOT_EXISTS", "取消申请不存在");
    const body = await ctx.object();
    onlyFields(body, ["approve", "reason", "requestKey"]);
    const review = () => {
      if (typeof body.approve !== "boolean") fail("VALIDATION_FAILED", "审核结论无效");
      const reason = text(body.reason).trim();
      if (reason.length < 1 || reason.length > 2000) fail("VALIDATION_FAILED", "请填写1至2000字审核意见");
      if (c!.requestedByCode === p.user.userCode) fail("ACCESS_DENIED", "申请人不能审核自己的取消申请");
      if (c!.status !== "PENDING") fail("INVALID_WORKFLOW_STATE");
      c!.status = body.approve ? "APPROVED" : "REJECTED";
      c!.reviewer = p.user.realName;
      c!.reviewReason = reason;
      c!.reviewTime = beijingText(ctx.sim.clock.now());
      row.status = body.approve ? "CANCELLED" : "ACTIVE";
      row.version = num(row.version) + 1;
      return publicCancellation(c!);
    };
    return body.requestKey === undefined ? review() : keyed(st, `review:${c!.id}`, body, review);
  });

  // ---- sample reception (station side) and the laboratory view
  const sample = (ctx: Ctx) => {
    const st = labStore(ctx.sim);
    const s = st.samples.find((x) => String(x.id) === ctx.params.id);
    if (!s) fail("DATA_NOT_EXISTS", "送样记录不存在");
    return { st, s: s! };
  };
  const sampleView = (s: Row) => ({ id: s.id, sampleCode: s.sampleCode, sampleName: s.sampleName, stationCode: s.stationCode, stationName: s.stationName, factors: s.factors, sentAt: s.sentAt, receiverLabCode: s.receiverLabCode, validUntil: s.validUntil });
  r.get("/station-service/manual-sampling-records/awaiting-receive", (ctx) => {
    labUser(ctx, "LAB:view");
    return pageOf(labStore(ctx.sim).samples.filter((s) => s.state === "SENT").map(sampleView), pageRequest(ctx.query));
  });
  r.post("/station-service/manual-sampling-records/:id/receive", (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { st, s } = sample(ctx);
    if (s.state !== "SENT") fail("INVALID_WORKFLOW_STATE", "样品已接收或已拒收");
    s.state = "RECEIVED";
    s.receivedBy = p.user.realName;
    s.receivedAtMs = ctx.sim.clock.now() + st.receiptDelayMs;
    return null;
  });
  r.post("/station-service/manual-sampling-records/:id/reject", async (ctx) => {
    labUser(ctx, "LAB_MEASURE:submit");
    const { s } = sample(ctx);
    const body = await ctx.object();
    if (!text(body.reason).trim()) fail("VALIDATION_FAILED", "请填写拒收原因");
    if (s.state !== "SENT") fail("INVALID_WORKFLOW_STATE");
    s.state = "REJECTED";
    s.reason = body.reason;
    return null;
  });
  const labView = (ctx: Ctx, s: Row) => {
    const shown = s.state === "RECEIVED" && num(s.receivedAtMs) <= ctx.sim.clock.now();
    return { ...sampleView(s), labCode: s.receiverLabCode, receivedAt: shown ? beijingText(num(s.receivedAtMs)) : null, bottlePlanVersion: 1 };
  };
  r.get("/lab-service/manual-sampling-records/lookup", (ctx) => {
    labUser(ctx, "LAB:view");
    const s = labStore(ctx.sim).samples.find((x) => x.sampleCode === ctx.query.get("sampleCode") && (!ctx.query.get("labCode") || x.receiverLabCode === ctx.query.get("labCode")));
    if (!s) fail("NOT_FOUND", "未找到该样品编码对应的采样记录");
    // the laboratory view knows a sample only once the receipt has synchronised
    if (s!.state !== "RECEIVED" || num(s!.receivedAtMs) > ctx.sim.clock.now()) fail("DATA_NOT_EXISTS", "样品尚未同步到实验室");
    return labView(ctx, s!);
  });
  r.get("/lab-service/manual-sampling-records/received", (ctx) => {
    labUser(ctx, "LAB:view");
    return labStore(ctx.sim).samples.filter((s) => s.state === "RECEIVED" && num(s.receivedAtMs) <= ctx.sim.clock.now()).map((s) => labView(ctx, s));
  });

  // ---- retention
  r.get("/lab-service/sample-retains", (ctx) => {
    labUser(ctx, "LAB:view");
    const q = ctx.query;
    const k = q.get("keyword") ?? "";
    const rows = labStore(ctx.sim).retains.filter((x) => (!q.get("status") || x.status === q.get("status")) && (!k || text(x.sampleCode).includes(k)));
    return pageOf(rows, pageRequest(q));
  });
  r.post("/lab-service/manual-sampling-records/:sampleCode/retain", async (ctx) => {
    labUser(ctx, "LAB:manage");
    const st = labStore(ctx.sim);
    const body = await ctx.object();
    const location = text(body.location).trim();
    if (!location || location.length > 200) fail("VALIDATION_FAILED", "请填写实际留样位置");
    const s = st.samples.find((x) => x.sampleCode === ctx.params.sampleCode);
    if (!s) fail("DATA_NOT_EXISTS", "样品不存在");
    let row = st.retains.find((x) => x.sampleCode === s!.sampleCode);
    if (!row) st.retains.push((row = { id: ctx.sim.nextId(), sampleCode: s!.sampleCode, sampleName: s!.sampleName, status: "NONE", location: null, deadline: null, disposalTime: null, disposalReason: null }));
    row.status = "ACTIVE";
    row.location = location;
    row.deadline = body.deadline ?? null;
    return row;
  });
  r.post("/lab-service/manual-sampling-records/:sampleCode/dispose-retain", async (ctx) => {
    labUser(ctx, "LAB:manage");
    const body = await ctx.object();
    const reason = text(body.reason).trim();
    if (reason.length < 1 || reason.length > 500) fail("VALIDATION_FAILED", "请填写 1～500 字的处置原因");
    const row = labStore(ctx.sim).retains.find((x) => x.sampleCode === ctx.params.sampleCode);
    if (!row || (row.status !== "ACTIVE" && row.status !== "EXPIRED")) fail("INVALID_WORKFLOW_STATE");
    row!.status = "DISPOSED";
    row!.disposalReason = reason;
    row!.disposalTime = beijingText(ctx.sim.clock.now());
    return row;
  });

  // ---- bottle-sharing rules
  r.get("/lab-service/sample-sharing-rules", (ctx) => {
    labUser(ctx, "LAB:view");
    return labStore(ctx.sim).rules.filter((x) => !ctx.query.get("labCode") || x.labCode === ctx.query.get("labCode"));
  });
  r.post("/lab-service/sample-sharing-rules", async (ctx) => {
    labUser(ctx, "LAB:manage");
    const body = await ctx.object();
    onlyFields(body, ["labCode", "name", "purpose", "factors", "container", "preservation", "methodBasis", "minVolumeUl", "holdHours", "enabled"]);
    if (!text(body.name).trim() || !text(body.factors).trim()) fail("VALIDATION_FAILED", "请填写规则名称和因子");
    if (!Number.isInteger(body.minVolumeUl) || num(body.minVolumeUl) <= 0) fail("VALIDATION_FAILED", "最小取样量须为正整数微升");
    const row = { id: ctx.sim.nextId(), labCode: text(body.labCode) || LAB_CODE, name: body.name, purpose: text(body.purpose) || "FIELD", factors: body.factors, container: body.container ?? "",
      preservation: body.preservation ?? "", methodBasis: body.methodBasis ?? "", minVolumeUl: body.minVolumeUl, holdHours: Number.isFinite(num(body.holdHours)) ? body.holdHours : 24, enabled: body.enabled !== false };
    labStore(ctx.sim).rules.push(row);
    return row;
  });
  r.delete("/lab-service/sample-sharing-rules/:id", (ctx) => {
    labUser(ctx, "LAB:manage");
    const st = labStore(ctx.sim);
    const i = st.rules.findIndex((x) => String(x.id) === ctx.params.id && (!ctx.query.get("labCode") || x.labCode === ctx.query.get("labCode")));
    if (i < 0) fail("DATA_NOT_EXISTS");
    st.rules.splice(i, 1);
    return null;
  });

  // ---- measurement records
  const M = "/lab-service/lab-measurement-records";
  const record = (ctx: Ctx) => {
    const st = labStore(ctx.sim);
    const row = st.records.find((x) => String(x.id) === ctx.params.id && !x.deleted);
    if (!row) fail("DATA_NOT_EXISTS", "测量记录不存在");
    return { st, row: row! };
  };
  const recordView = (row: Row) => { const { deleted: _d, operatorCode: _o, ...rest } = row; return rest; };
  const DETAIL_FIELDS = ["monitoringFactors", "deviceCode", "deviceName", "detectionMethod", "measurementValue1", "measurementValue2", "averageValue", "unit"];
  const RECORD_FIELDS = ["sampleNumber", "sampleName", "stationCode", "stationName", "labCode", "labName", "source", "comparisonRecordId", "operator", "description", "details", "version", "requestKey"];
  const readDetails = (body: Row) => {
    const details = Array.isArray(body.details) ? (body.details as Row[]) : [];
    if (details.length === 0) fail("VALIDATION_FAILED", "至少需要一个监测因子明细");
    const seen = new Set<string>();
    return details.map((d, i) => {
      onlyFields(d, DETAIL_FIELDS);
      if (!text(d.monitoringFactors)) fail("VALIDATION_FAILED", `第 ${i + 1} 行未选择监测因子`);
      if (seen.has(text(d.monitoringFactors))) fail("VALIDATION_FAILED", "存在重复的监测因子");
      seen.add(text(d.monitoringFactors));
      return Object.fromEntries(DETAIL_FIELDS.map((k) => [k, d[k] ?? null]));
    });
  };
  r.get(M, (ctx) => {
    labUser(ctx, "LAB:view");
    const q = ctx.query;
    const rows = labStore(ctx.sim).records.filter((x) => !x.deleted && (!q.get("ledgerStatus") || x.ledgerStatus === q.get("ledgerStatus")) && (!q.get("sampleNumber") || x.sampleNumber === q.get("sampleNumber")));
    return pageOf(rows.map(recordView), pageRequest(q));
  });
  r.post(M, async (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const st = labStore(ctx.sim);
    const body = await ctx.object();
    onlyFields(body, RECORD_FIELDS);
    return keyed(st, "measurement", body, () => {
      const details = readDetails(body);
      const source = text(body.source) || "LAB_TEST";
      if (source === "FIELD_TEST" && !text(body.stationCode)) fail("VALIDATION_FAILED", "现场检测须指定站点");
      const id = ctx.sim.nextId();
      const row: Row = {
        id, version: 0, recordNumber: `SYJC${today(ctx.sim).replace(/-/g, "")}${String(id).slice(-4)}`, sampleNumber: text(body.sampleNumber), sampleName: text(body.sampleName),
        stationCode: text(body.stationCode), stationName: text(body.stationName), labCode: text(body.labCode) || LAB_CODE, labName: text(body.labName) || LAB_NAME, source,
        comparisonRecordId: body.comparisonRecordId ?? null, operator: p.user.realName, ledgerStatus: "DRAFT", description: text(body.description), attachments: [],
        approvalSubmissionKey: null, approvalId: null, correctionId: null, details, operatorCode: p.user.userCode,
      };
      st.records.unshift(row);
      return { id, version: 0 };
    });
  });
  r.get(`${M}/station-options`, (ctx) => { labUser(ctx, "LAB:view"); return ctx.sim.data.stations.filter((s) => s.operatorCode === "OPR-JS-001").map((s) => ({ stationCode: s.stationCode, stationName: s.stationName })); });
  r.get(`${M}/by-sample/:sampleNumber`, (ctx) => { labUser(ctx, "LAB:view"); return labStore(ctx.sim).records.filter((x) => !x.deleted && x.sampleNumber === ctx.params.sampleNumber).map(recordView); });
  r.get(`${M}/:id`, (ctx) => { labUser(ctx, "LAB:view"); return recordView(record(ctx).row); });
  r.put(`${M}/:id`, async (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { row } = record(ctx);
    const body = await ctx.object();
    onlyFields(body, RECORD_FIELDS);
    if (body.version !== row.version) fail("CONFLICT");
    if (row.ledgerStatus !== "DRAFT" && row.ledgerStatus !== "REJECTED") fail("INVALID_WORKFLOW_STATE");
    if (row.operatorCode !== p.user.userCode) fail("ACCESS_DENIED");
    row.details = readDetails(body);
    for (const k of ["description", "stationCode", "stationName", "comparisonRecordId"]) if (k in body) row[k] = body[k];
    row.version = num(row.version) + 1;
    return { id: row.id, version: row.version };
  });
  r.delete(`${M}/:id`, (ctx) => {
    labUser(ctx, "LAB_MEASURE:submit");
    const { row } = record(ctx);
    if (Number(ctx.query.get("version")) !== row.version) fail("CONFLICT");
    if (row.ledgerStatus !== "DRAFT" && row.ledgerStatus !== "REJECTED") fail("INVALID_WORKFLOW_STATE");
    row.deleted = true;
    return null;
  });
  r.get(`${M}/:id/aliquots`, (ctx) => { labUser(ctx, "LAB:view"); const { st, row } = record(ctx); return st.aliquots.filter((a) => a.recordId === row.id).map(({ recordId: _r, ...a }) => a); });
  r.post(`${M}/:id/aliquots`, async (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { st, row } = record(ctx);
    const body = await ctx.object();
    onlyFields(body, ["factor", "volumeMl", "version"]);
    if (body.version !== row.version) fail("CONFLICT");
    if (!(num(body.volumeMl) > 0)) fail("VALIDATION_FAILED", "实际取样量须为正数");
    const a = { recordId: row.id, factor: body.factor, volumeMl: body.volumeMl, confirmedBy: p.user.realName, confirmedAt: beijingText(ctx.sim.clock.now()) };
    st.aliquots.push(a);
    const { recordId: _r, ...view } = a;
    return view;
  });

  // ---- corrections of approved records: saved and submitted in one write; the approved values
  // stay until a reviewer approves the correction
  const correctionView = (c: Row) => { const { recordId: _r, requestedByCode: _c, ...rest } = c; return rest; };
  const pendingCorrection = (st: LabStore, row: Row) => st.corrections.find((c) => c.id === row.correctionId && c.status === "PENDING") ?? null;
  r.get(`${M}/:id/corrections`, (ctx) => { labUser(ctx, "LAB:view"); const { st, row } = record(ctx); return st.corrections.filter((c) => c.recordId === row.id).map(correctionView); });
  r.post(`${M}/:id/corrections`, async (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { st, row } = record(ctx);
    const body = await ctx.object();
    onlyFields(body, ["reason", "details", "description", "version", "requestKey"]);
    return keyed(st, `correction:${row.id}`, body, () => {
      if (!text(body.reason).trim()) fail("VALIDATION_FAILED", "请填写更正原因");
      if (typeof body.version !== "number") fail("VALIDATION_FAILED", "缺少当前版本，请重新打开记录");
      if (body.version !== row.version) fail("CONFLICT");
      if (row.ledgerStatus !== "APPROVED" || pendingCorrection(st, row)) fail("INVALID_WORKFLOW_STATE");
      const details = readDetails(body);
      const c: Row = {
        id: ctx.sim.nextId(), recordId: row.id, reason: text(body.reason).trim(), details, description: text(body.description), status: "PENDING",
        requestedBy: p.user.realName, requestedByCode: p.user.userCode, requestTime: beijingText(ctx.sim.clock.now()), reviewer: null, reviewComment: null, reviewTime: null,
      };
      st.corrections.push(c);
      row.correctionId = c.id;
      row.version = num(row.version) + 1;
      return correctionView(c);
    });
  });
  const decideCorrection = (approve: boolean) => async (ctx: Ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:approve");
    const { st, row } = record(ctx);
    const body = await ctx.object();
    const c = pendingCorrection(st, row);
    if (!c) fail("INVALID_WORKFLOW_STATE");
    if (c!.requestedByCode === p.user.userCode) fail("ACCESS_DENIED", "不能审核本人提交的记录");
    if (!approve && !text(body.comment).trim()) fail("VALIDATION_FAILED", "请填写驳回原因");
    Object.assign(c!, { status: approve ? "APPROVED" : "REJECTED", reviewer: p.user.realName, reviewComment: text(body.comment), reviewTime: beijingText(ctx.sim.clock.now()) });
    if (approve) { row.details = c!.details; if (c!.description) row.description = c!.description; }
    row.correctionId = null;
    row.version = num(row.version) + 1;
    return correctionView(c!);
  };
  r.post(`${M}/:id/corrections/approve`, decideCorrection(true));
  r.post(`${M}/:id/corrections/reject`, decideCorrection(false));

  // ---- review
  const A = "/lab-service/lab-measurement-approvals";
  r.post(`${A}/:id/submit`, async (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { row } = record(ctx);
    if (row.ledgerStatus !== "DRAFT" && row.ledgerStatus !== "REJECTED") fail("INVALID_WORKFLOW_STATE");
    if (row.operatorCode !== p.user.userCode) fail("ACCESS_DENIED");
    row.ledgerStatus = "IN_APPROVAL";
    row.approvalSubmissionKey = `LMS-${row.id}-${num(row.version) + 1}`;
    row.approvalId = `LMA-${row.id}-${num(row.version) + 1}`;
    row.version = num(row.version) + 1;
    return recordView(row);
  });
  const decide = (to: "APPROVED" | "REJECTED") => async (ctx: Ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:approve");
    const { row } = record(ctx);
    const body = await ctx.object();
    if (row.ledgerStatus !== "IN_APPROVAL") fail("INVALID_WORKFLOW_STATE");
    if (row.operatorCode === p.user.userCode) fail("ACCESS_DENIED", "不能审核本人提交的记录");
    if (to === "REJECTED" && !text(body.comment).trim()) fail("VALIDATION_FAILED", "请填写驳回原因");
    row.ledgerStatus = to;
    row.version = num(row.version) + 1;
    return recordView(row);
  };
  r.post(`${A}/:id/approve`, decide("APPROVED"));
  r.post(`${A}/:id/reject`, decide("REJECTED"));
  r.post(`${A}/:id/recall`, (ctx) => {
    const p = labUser(ctx, "LAB_MEASURE:submit");
    const { row } = record(ctx);
    if (row.ledgerStatus !== "IN_APPROVAL" || row.operatorCode !== p.user.userCode) fail("INVALID_WORKFLOW_STATE");
    row.ledgerStatus = "DRAFT";
    row.approvalSubmissionKey = null;
    row.approvalId = null;
    row.version = num(row.version) + 1;
    return recordView(row);
  });
}
