// Wastewater treatment plants: shift ledgers with cloud entry drafts, records and their
// actions, process versions, configuration lists, backfill runs and the import of online and
// laboratory water-quality values.
import { beijingDate, beijingText } from "../core/clock.js";
import { fail } from "../core/errors.js";
import { pageOf, pageRequest } from "../core/http.js";
import { Router } from "../core/router.js";
import type { Approval, Data, Station } from "../seed/data.js";
import { HANDLED, Reply, type Ctx, type Principal, type Sim } from "../sim.js";
import { labStore } from "./lab.js";
import { requireStation } from "./scope.js";
import { permissionsFor } from "../seed/menus.js";

const S = "/station-service/treatment/stations/:stationCode";
const T = "/station-service/treatment";
const HOUR = 3_600_000;

export const KINDS = ["OPERATION", "FLOW", "DOSING", "SLUDGE", "ENERGY", "HANDOVER", "WATER_QUALITY"];
const WINDOW_KINDS = ["FLOW", "ENERGY", "HANDOVER"];

export const ITEM_FIELDS = [
  "clientKey", "id", "targetType", "targetCode", "unitCode", "deviceCode", "pointCode", "factorCode", "sourceType", "sourceKey", "sourceSnapshot",
  "targetSnapshot", "qualityFlag", "observedAt", "details", "value", "unit", "originalItemId", "correctionAction", "correctionReason",
];
// What a client writes on an entry; the rest is the server's.
const ENTRY_WRITABLE = [
  "kind", "stationCode", "shiftCode", "observedAt", "windowStart", "windowEnd", "remarks", "attachments", "items", "requestId", "processVersionId",
  "workflowId", "workflowItemId", "pendingEvidenceRefs", "evidenceReplacement", "correctionOf", "correctionReason", "correctionItems",
];
const SERVER_FIELDS = ["id", "recordNumber", "version", "ledgerStatus", "confirmedBy", "createdBy", "handoverTo", "acceptedBy", "entryBusinessDate", "shiftWindowStartAt"];

type Obj = Record<string, unknown>;
export type TRecord = Obj & { id: number; recordNumber: string; version: number; kind: string; stationCode: string; ledgerStatus: string; items: Obj[] };
interface RecordMeta { orgCode: string; history: Obj[]; approvalId: string | null }
export interface Draft {
  id: number; version: number; status: string; clientDraftId: string; baseRecordId: number | null; baseRecordVersion: number | null;
  businessDate: string; shiftCode: string; kind: string; payload: Obj; committedRecordId: number | null;
}
interface DraftMeta { stationCode: string; ownerCode: string; commitKeys: Map<string, number> }
interface ProcessVersion { id: number; version: number; name: string; stationCode: string; effectiveAt: string; stages: Obj[]; units: Obj[]; edges: Obj[]; points: Obj[]; deviceLinks: Obj[] }
interface ConfigRow extends Obj { id: number; version: number }

interface Store {
  records: TRecord[];
  meta: Map<number, RecordMeta>;
  drafts: Draft[];
  draftMeta: Map<number, DraftMeta>;
  processes: ProcessVersion[];
  templates: ConfigRow[];
  shifts: ConfigRow[];
  plans: ConfigRow[];
  bindings: ConfigRow[];
  rules: ConfigRow[];
  runs: Obj[];
  maintenance: Map<string, Obj>;
  imported: Map<string, number>;
}

const stores = new WeakMap<Data, Store>();

export function treatmentStore(sim: Sim): Store {
  let st = stores.get(sim.data);
  if (!st) {
    st = seedStore(sim);
    stores.set(sim.data, st);
  }
  return st;
}

function seedStore(sim: Sim): Store {
  const now = sim.clock.now();
  const st: Store = {
    records: [], meta: new Map(), drafts: [], draftMeta: new Map(), processes: [], templates: [], shifts: [], plans: [], bindings: [], rules: [], runs: [],
    maintenance: new Map(), imported: new Map(),
  };
  const plant = "ST-JS-0002";
  st.processes.push({
    id: sim.nextId(), version: 1, name: "A²/O 工艺", stationCode: plant, effectiveAt: beijingText(now - 30 * 24 * HOUR),
    stages: [{ code: "PRE", name: "预处理" }, { code: "BIO", name: "生化处理" }, { code: "OUT", name: "出水" }],
    units: [
      { code: "U-GRID", name: "粗格栅", stageCode: "PRE", kind: "SCREEN" },
      { code: "U-AO", name: "A²/O 生化池", stageCode: "BIO", kind: "BASIN" },
      { code: "U-OUT", name: "出水渠", stageCode: "OUT", kind: "CHANNEL" },
    ],
    edges: [{ from: "U-GRID", to: "U-AO", kind: "FLOW" }, { from: "U-AO", to: "U-OUT", kind: "FLOW" }],
    points: [
      { code: "P-IN", name: "进水口", unitCode: "U-GRID", kind: "INLET" },
      { code: "P-OUT", name: "总出水口", unitCode: "U-OUT", kind: "OUTLET" },
    ],
    deviceLinks: [{ deviceCode: "DEV-00004", unitCode: "U-AO", relationType: "INSTALLATION" }, { deviceCode: "DEV-00005", unitCode: "U-AO", relationType: "SERVICE" }],
  });
  st.templates.push({ id: sim.nextId(), version: 1, name: "A²/O 标准模板", enabled: true, config: { stages: st.processes[0].stages, units: st.processes[0].units, edges: st.processes[0].edges, points: st.processes[0].points } });
  const shift = (code: string, name: string, startTime: string, endTime: string): ConfigRow => ({ id: sim.nextId(), version: 0, stationCode: plant, code, name, startTime, endTime, enabled: true });
  st.shifts.push(shift("DAY", "白班", "08:00", "20:00"), shift("NIGHT", "夜班", "20:00", "08:00"));
  st.bindings.push({
    id: sim.nextId(), version: 0, stationCode: plant, pointCode: "P-OUT", sourceStationCode: "ST-JS-0001", mn: "32011600000001", deviceCode: "DEV-00001",
    factorCode: "w01018", unit: "mg/L", protocolFactor: "w01018", scopeKey: "factor:w01018", validFrom: beijingText(now - 60 * 24 * HOUR), validUntil: null, enabled: true,
  });
  return st;
}

// ---- helpers

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : null);

function plant(ctx: Ctx): Station {
  const s = requireStation(ctx, ctx.params.stationCode);
  if (s.stationType !== "WASTEWATER_TREATMENT") fail("BUSINESS_RULE_VIOLATION", "该站点不是污水处理站");
  return s;
}

function permitted(p: Principal, action: string): void {
  if (!permissionsFor(p.user.roles).includes(`TREATMENT:${action}`)) fail("ACCESS_DENIED", "无权执行该操作");
}

// Writes come from clients that know this ledger's entry format.
function writeHeader(ctx: Ctx): void {
  if (ctx.req.headers["x-treatment-entry-version"] !== "2") fail("BAD_REQUEST", "客户端台账格式版本不受支持，请更新客户端");
}

// Writing a plant's ledger needs a current check-in at that plant.
function present(ctx: Ctx, p: Principal, stationCode: string): void {
  const c = ctx.sim.data.checkIns.find((x) => x.userCode === p.user.userCode && !x.checkedOut);
  const now = ctx.sim.clock.now();
  if (!c || c.stationCode !== stationCode || c.checkInTime > now || now - c.checkInTime >= 360 * 60_000) fail("ACCESS_DENIED", "请在本站打卡后操作");
}

function expectedVersion(b: Obj): number {
  const v = b.expectedVersion;
  if (typeof v !== "number" || !Number.isInteger(v) || v < 0) fail("BAD_REQUEST", "缺少 expectedVersion");
  return v as number;
}

const timeMs = (v: unknown): number | null => {
  const s = text(v);
  if (!s) return null;
  const iso = /[zZ]|[+-]\d{2}:?\d{2}$/.test(s) ? s.replace(" ", "T") : s.replace(" ", "T") + "+08:00";
  const ms = Date.parse(iso);
  return Number.isNaN(ms) ? null : ms;
};

function cleanItem(sim: Sim, raw: unknown, observedAt: unknown): Obj {
  if (typeof raw !== "object" || raw === null) fail("BAD_REQUEST", "明细格式错误");
  const r = raw as Obj;
  for (const k of Object.keys(r)) if (!ITEM_FIELDS.includes(k)) fail("BAD_REQUEST", `未知明细字段 ${k}`);
  const out: Obj = {};
  for (const k of ITEM_FIELDS) out[k] = r[k] ?? null;
  out.id = num(r.id) ?? sim.nextId();
  out.details = typeof r.details === "object" && r.details !== null ? r.details : {};
  out.observedAt = r.observedAt ?? observedAt ?? null;
  out.value = num(r.value);
  return out;
}

function businessDateOf(e: Obj): string {
  const ms = timeMs(e.windowStart) ?? timeMs(e.observedAt);
  return ms === null ? "" : beijingDate(ms);
}

// A decided approval moves the record on when it is read next.
function recordView(sim: Sim, st: Store, r: TRecord): TRecord {
  const meta = st.meta.get(r.id);
  if (!meta?.approvalId || !["PENDING", "IN_APPROVAL"].includes(r.ledgerStatus)) return r;
  const a = sim.data.approvals.find((x) => x.approvalId === meta.approvalId);
  if (!a) return r;
  if (a.status === "APPROVED") r.ledgerStatus = "APPROVED";
  else if (a.status === "REJECTED") r.ledgerStatus = "REJECTED";
  else if (a.status === "WITHDRAWN" || a.status === "CANCELLED") r.ledgerStatus = "WITHDRAWN";
  else return r;
  r.version += 1;
  if (r.ledgerStatus !== "APPROVED") r.confirmedBy = null;
  meta.history.push(snapshot(r, a.completeTime ?? ""));
  return r;
}

const snapshot = (r: TRecord, at: string): Obj => ({ version: r.version, ledgerStatus: r.ledgerStatus, createdAt: at, snapshot: JSON.parse(JSON.stringify(r)) });

function findRecord(ctx: Ctx, st: Store, id: string): TRecord {
  const r = st.records.find((x) => String(x.id) === id && x.stationCode === ctx.params.stationCode);
  if (!r) fail("RESOURCE_NOT_FOUND", "台账不存在");
  return recordView(ctx.sim, st, r!);
}

function resolveRefs(sim: Sim, st: Store, refs: unknown, observedAt: unknown): Obj[] {
  if (!Array.isArray(refs)) return [];
  return refs.map((ref) => {
    const r = ref as Obj;
    const rows = r.sourceType === "LAB" ? labRows(sim, st, text(r.stationCode), text(r.pointCode)) : waterRows(sim, st, {});
    const row = rows.find((x) => String(x.candidateId) === String(r.candidateId));
    if (!row || !row.manualEligible || row.alreadyImported) fail("VALIDATION_FAILED", "来源数据已变化或已入账，请重新查询");
    return cleanItem(sim, {
      targetType: "MEASUREMENT_POINT", targetCode: row!.pointCode, pointCode: row!.pointCode, deviceCode: row!.deviceCode, factorCode: row!.factorCode,
      sourceType: r.sourceType === "LAB" ? "LAB_RESULT" : "ONLINE_CONFIRMED", sourceKey: String(row!.candidateId),
      sourceSnapshot: JSON.stringify(row), targetSnapshot: JSON.stringify({ pointCode: row!.pointCode }), qualityFlag: r.sourceType === "LAB" ? "N" : text(row!.flag) || "N",
      observedAt: row!.measuredAt ?? row!.dataTime ?? observedAt, details: { method: text(row!.method) || "在线监测" }, value: row!.value, unit: row!.unit,
    }, observedAt);
  });
}

// ---- candidates

// the laboratory's measurement records, deleted ones left out
const labResults = (sim: Sim): Obj[] => labStore(sim).records.filter((x) => !x.deleted);

function labRows(sim: Sim, st: Store, stationCode: string, pointCode = "", sampleNumber = ""): Obj[] {
  const out: Obj[] = [];
  for (const rec of labResults(sim)) {
    // a sample of another station is not this plant's evidence
    if (stationCode && rec.stationCode && rec.stationCode !== stationCode) continue;
    if (sampleNumber && rec.sampleNumber !== sampleNumber) continue;
    const details = Array.isArray(rec.details) ? (rec.details as Obj[]) : [];
    details.forEach((d, i) => {
      const candidateId = `LAB-${rec.id}-${i}`;
      const importedRecordId = st.imported.get(candidateId) ?? null;
      const value = num(d.averageValue) ?? num(d.measurementValue1);
      out.push({
        candidateId, pointCode: pointCode || "", deviceCode: d.deviceCode ?? null, factorCode: d.monitoringFactors ?? null, value, unit: d.unit ?? null,
        measuredAt: rec.measuredAt ?? rec.updatedAt ?? null, recordNumber: rec.recordNumber, resultVersion: rec.version ?? 1,
        manualEligible: rec.ledgerStatus === "APPROVED" && value !== null, alreadyImported: importedRecordId !== null, importedRecordId,
        ineligibleReason: rec.ledgerStatus === "APPROVED" ? (value === null ? "无有效测量值" : null) : "实验室结果未批准", method: d.detectionMethod ?? d.method ?? null,
      });
    });
  }
  return out;
}

function waterRows(sim: Sim, st: Store, q: { stationCode?: string; pointCode?: string; factorCode?: string; from?: number; to?: number }): Obj[] {
  const out: Obj[] = [];
  const now = sim.clock.now();
  for (const b of st.bindings) {
    if (!b.enabled) continue;
    if (q.stationCode && b.stationCode !== q.stationCode) continue;
    if (q.pointCode && b.pointCode !== q.pointCode) continue;
    if (q.factorCode && b.factorCode !== q.factorCode) continue;
    for (let h = 1; h <= 24; h++) {
      const at = Math.floor(now / HOUR) * HOUR - h * HOUR;
      if (q.from !== undefined && at < q.from) continue;
      if (q.to !== undefined && at > q.to) continue;
      const candidateId = `ONL-${b.id}-${at}`;
      const importedRecordId = st.imported.get(candidateId) ?? null;
      const flag = h % 7 === 0 ? "D" : "N";
      out.push({
        candidateId, pointCode: b.pointCode, deviceCode: b.deviceCode, factorCode: b.factorCode, value: Math.round((18 + (h % 5) * 1.7) * 100) / 100, unit: b.unit,
        dataTime: beijingText(at), mn: b.mn, flag, manualEligible: flag === "N", alreadyImported: importedRecordId !== null, importedRecordId,
        qualityReason: flag === "N" ? null : "数据标记 D（仪器故障），不可人工确认",
      });
    }
  }
  return out;
}

const FACTORS = [
  { factorCode: "w01018", factorName: "化学需氧量", unit: "mg/L", factorType: "WATER", enabled: true },
  { factorCode: "w21003", factorName: "氨氮", unit: "mg/L", factorType: "WATER", enabled: true },
  { factorCode: "w21011", factorName: "总磷", unit: "mg/L", factorType: "WATER", enabled: true },
  { factorCode: "w21001", factorName: "总氮", unit: "mg/L", factorType: "WATER", enabled: true },
  { factorCode: "w01001", factorName: "pH值", unit: "无量纲", factorType: "WATER", enabled: true },
  { factorCode: "w01010", factorName: "水温", unit: "℃", factorType: "WATER", enabled: false },
  { factorCode: "a21026", factorName: "二氧化硫", unit: "mg/m³", factorType: "AIR", enabled: true },
];

// ---- routes

export function registerTreatment(r: Router<Ctx>): void {
  // the monitoring factor dictionary the plant's water-quality entries choose from
  r.get("/station-service/monitoring-factors", (ctx) => {
    ctx.auth();
    const type = text(ctx.query.get("factorType"));
    const enabled = ctx.query.get("enabled");
    return FACTORS.filter((f) => (!type || f.factorType === type) && (enabled === null || String(f.enabled) === enabled));
  });

  r.get(`${S}/overview`, (ctx) => {
    const s = plant(ctx);
    const st = treatmentStore(ctx.sim);
    const latest = st.records.filter((x) => x.stationCode === s.stationCode && x.kind === "FLOW").slice(-1)[0];
    const metric = latest?.items[0];
    return {
      stationName: s.stationName,
      metrics: metric ? [{ label: "处理量", value: metric.value, unit: metric.unit, ledgerStatus: latest.ledgerStatus, sourceType: metric.sourceType, observedAt: metric.observedAt }] : [],
      pendingWorkflows: ctx.sim.data.workflows.filter((w) => w.stationCode === s.stationCode && w.flowStatus !== "FINISHED").length,
      abnormalDevices: ctx.sim.data.devices.filter((d) => d.stationCode === s.stationCode && d.status === "FAULT").length,
    };
  });

  // process versions
  r.get(`${S}/process`, (ctx) => {
    const s = plant(ctx);
    const at = timeMs(ctx.query.get("at")) ?? Infinity;
    const list = treatmentStore(ctx.sim).processes.filter((p) => p.stationCode === s.stationCode && (timeMs(p.effectiveAt) ?? 0) <= at);
    return list.length ? list[list.length - 1] : null;
  });
  r.get(`${S}/process/history`, (ctx) => {
    const s = plant(ctx);
    return treatmentStore(ctx.sim).processes.filter((p) => p.stationCode === s.stationCode).slice().reverse();
  });
  r.post(`${S}/process`, async (ctx) => {
    writeHeader(ctx);
    const s = plant(ctx);
    const p = ctx.auth();
    permitted(p, "CONFIGURE");
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const list = st.processes.filter((x) => x.stationCode === s.stationCode);
    const current = list.length ? list[list.length - 1].version : 0;
    if (expectedVersion(b) !== current) fail("CONFLICT", "工艺已被他人更新，请刷新后重试");
    const stages = Array.isArray(b.stages) ? (b.stages as Obj[]) : [];
    const codes = stages.map((x) => text(x.code));
    if (!codes.length || codes.some((c) => !c) || new Set(codes).size !== codes.length) fail("VALIDATION_FAILED", "工艺环节编码不能为空或重复");
    const arr = (k: string) => (Array.isArray(b[k]) ? (b[k] as Obj[]) : []);
    const v: ProcessVersion = {
      id: ctx.sim.nextId(), version: current + 1, name: text(b.name) || "工艺", stationCode: s.stationCode, effectiveAt: beijingText(ctx.sim.clock.now()),
      stages, units: arr("units"), edges: arr("edges"), points: arr("points"), deviceLinks: arr("deviceLinks"),
    };
    st.processes.push(v);
    return v;
  });

  // templates
  r.get(`${T}/templates`, (ctx) => (ctx.auth(), treatmentStore(ctx.sim).templates));
  r.post(`${T}/templates`, async (ctx) => configWrite(ctx, "templates", ["name", "enabled", "config"], null));
  r.put(`${T}/templates/:id`, async (ctx) => configWrite(ctx, "templates", ["name", "enabled", "config"], ctx.params.id));

  // configuration lists
  const SHIFT_FIELDS = ["stationCode", "code", "name", "startTime", "endTime", "enabled"];
  const PLAN_FIELDS = ["stationCode", "code", "planCode", "name", "periodType", "shiftCode", "shiftStart", "shiftEnd", "timezone", "items", "enabled"];
  const BINDING_FIELDS = ["stationCode", "pointCode", "sourceStationCode", "mn", "deviceCode", "factorCode", "unit", "protocolFactor", "scopeKey", "validFrom", "validUntil", "enabled"];
  const RULE_FIELDS = ["stationCode", "bindingId", "periodMinutes", "windowMinutes", "selection", "dataType", "enabled"];
  r.get(`${S}/shifts`, (ctx) => (plant(ctx), treatmentStore(ctx.sim).shifts.filter((x) => x.stationCode === ctx.params.stationCode)));
  r.post(`${S}/shifts`, (ctx) => configWrite(ctx, "shifts", SHIFT_FIELDS, null));
  r.put(`${S}/shifts/:id`, (ctx) => configWrite(ctx, "shifts", SHIFT_FIELDS, ctx.params.id));
  r.get(`${S}/inspection-plans`, (ctx) => (plant(ctx), treatmentStore(ctx.sim).plans.filter((x) => x.stationCode === ctx.params.stationCode)));
  r.post(`${S}/inspection-plans`, (ctx) => configWrite(ctx, "plans", PLAN_FIELDS, null));
  r.put(`${S}/inspection-plans/:id`, (ctx) => configWrite(ctx, "plans", PLAN_FIELDS, ctx.params.id));
  r.get(`${T}/source-bindings`, (ctx) => byStation(ctx, treatmentStore(ctx.sim).bindings));
  r.post(`${T}/source-bindings`, (ctx) => configWrite(ctx, "bindings", BINDING_FIELDS, null));
  r.put(`${T}/source-bindings/:id`, (ctx) => configWrite(ctx, "bindings", BINDING_FIELDS, ctx.params.id));
  r.get(`${T}/backfill-rules`, (ctx) => byStation(ctx, treatmentStore(ctx.sim).rules));
  r.post(`${T}/backfill-rules`, (ctx) => configWrite(ctx, "rules", RULE_FIELDS, null));
  r.put(`${T}/backfill-rules/:id`, (ctx) => configWrite(ctx, "rules", RULE_FIELDS, ctx.params.id));

  r.post(`${T}/backfill-rules/:id/run`, async (ctx) => {
    writeHeader(ctx);
    const p = ctx.auth();
    permitted(p, "CONFIGURE");
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const rule = st.rules.find((x) => String(x.id) === ctx.params.id);
    if (!rule) fail("RESOURCE_NOT_FOUND", "回填规则不存在");
    requireStation(ctx, String(rule!.stationCode));
    if (b.expectedRuleVersion !== rule!.version) fail("CONFLICT", "回填规则已更新，请刷新后重试");
    const binding = st.bindings.find((x) => x.id === rule!.bindingId);
    const at = timeMs(b.at) ?? ctx.sim.clock.now();
    const end = Math.floor(at / (Number(rule!.periodMinutes) * 60_000)) * Number(rule!.periodMinutes) * 60_000;
    const run: Obj = {
      id: ctx.sim.nextId(), ruleId: rule!.id, stationCode: rule!.stationCode, ruleVersion: rule!.version, windowStart: beijingText(end - Number(rule!.windowMinutes) * 60_000),
      windowEnd: beijingText(end), status: binding && binding.enabled ? "CREATED" : "NO_VALID_DATA", recordId: null, message: binding ? null : "来源绑定不存在", createdAt: beijingText(ctx.sim.clock.now()),
    };
    st.runs.push(run);
    return run;
  });
  r.get(`${T}/backfill-runs`, (ctx) => byStation(ctx, treatmentStore(ctx.sim).runs).slice().reverse());
  r.post(`${T}/backfill-runs/:id/retry`, async (ctx) => {
    writeHeader(ctx);
    const p = ctx.auth();
    permitted(p, "CONFIGURE");
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const run = st.runs.find((x) => String(x.id) === ctx.params.id);
    if (!run) fail("RESOURCE_NOT_FOUND", "回填记录不存在");
    requireStation(ctx, String(run!.stationCode));
    const rule = st.rules.find((x) => x.id === run!.ruleId);
    if (!rule || b.expectedRuleVersion !== rule.version) fail("CONFLICT", "回填规则已更新，请刷新后重试");
    if (!["FAILED", "NO_VALID_DATA"].includes(String(run!.status))) fail("INVALID_WORKFLOW_STATE", "仅失败的回填可重试");
    const binding = st.bindings.find((x) => x.id === rule!.bindingId);
    const again = { ...run!, id: ctx.sim.nextId(), ruleVersion: rule!.version, status: binding?.enabled ? "CREATED" : "NO_VALID_DATA", createdAt: beijingText(ctx.sim.clock.now()) };
    st.runs.push(again);
    return again;
  });

  // workbench
  r.get(`${S}/workbench`, (ctx) => {
    const s = plant(ctx);
    const p = ctx.auth();
    const st = treatmentStore(ctx.sim);
    const businessDate = text(ctx.query.get("businessDate")) || beijingDate(ctx.sim.clock.now());
    const shiftCode = text(ctx.query.get("shiftCode"));
    const shift = st.shifts.find((x) => x.stationCode === s.stationCode && x.code === shiftCode && x.enabled);
    let windowStart: string | null = null;
    let windowEnd: string | null = null;
    if (shift) {
      windowStart = `${businessDate} ${shift.startTime}:00`;
      const start = timeMs(windowStart)!;
      let end = timeMs(`${businessDate} ${shift.endTime}:00`)!;
      if (end <= start) end += 24 * HOUR;
      windowEnd = beijingText(end);
    }
    const missing: string[] = [];
    if (!shift) missing.push("班次未配置或未启用");
    const hasProcess = st.processes.some((x) => x.stationCode === s.stationCode);
    const mine = st.records.filter((x) => x.stationCode === s.stationCode && (!shiftCode || x.shiftCode === shiftCode) && x.entryBusinessDate === businessDate);
    const categories = KINDS.map((kind) => {
      const rs = mine.filter((x) => x.kind === kind);
      const count = (f: (x: TRecord) => boolean) => rs.filter(f).length;
      return {
        kind, requiredTasks: 0, completedTasks: 0, pendingTasks: 0,
        drafts: st.drafts.filter((d) => d.kind === kind && d.status === "ACTIVE" && st.draftMeta.get(d.id)?.stationCode === s.stationCode && d.businessDate === businessDate).length,
        pendingConfirmation: count((x) => ["DRAFT", "REJECTED", "WITHDRAWN"].includes(x.ledgerStatus)),
        pendingAcceptance: count((x) => x.kind === "HANDOVER" && !!x.confirmedBy && !x.acceptedBy && x.ledgerStatus !== "VOID"),
        pendingApproval: count((x) => ["PENDING", "IN_REVIEW", "IN_APPROVAL"].includes(x.ledgerStatus)),
        archived: count((x) => ["APPROVED", "REVIEWED"].includes(x.ledgerStatus)),
        pendingEvidence: count((x) => Array.isArray(x.pendingEvidenceRefs) && x.pendingEvidenceRefs.length > 0),
        abnormal: count((x) => x.items.some((i) => (i.details as Obj)?.state === "FAULT" || (i.details as Obj)?.result === "ABNORMAL")),
        failedBackfills: 0,
      };
    });
    return {
      businessDate, shiftCode, windowStart, windowEnd, historicalWindows: [], missingConfigurations: missing, processVersionId: hasProcess ? st.processes.filter((x) => x.stationCode === s.stationCode).slice(-1)[0].id : null,
      categories, plannedItems: [],
      drafts: st.drafts.filter((d) => d.status === "ACTIVE" && st.draftMeta.get(d.id)?.stationCode === s.stationCode && st.draftMeta.get(d.id)?.ownerCode === p.user.userCode),
    };
  });

  // cloud drafts
  r.get(`${S}/entry-drafts`, (ctx) => {
    const s = plant(ctx);
    const p = ctx.auth();
    const st = treatmentStore(ctx.sim);
    return st.drafts.filter((d) => { const m = st.draftMeta.get(d.id)!; return m.stationCode === s.stationCode && m.ownerCode === p.user.userCode; });
  });
  r.get(`${S}/entry-drafts/:id`, (ctx) => ownDraft(ctx));
  r.post(`${S}/entry-drafts`, async (ctx) => {
    writeHeader(ctx);
    const s = plant(ctx);
    const p = ctx.auth();
    permitted(p, "CREATE");
    present(ctx, p, s.stationCode);
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const clientDraftId = text(b.clientDraftId);
    if (!clientDraftId) fail("BAD_REQUEST", "缺少 clientDraftId");
    const existing = st.drafts.find((d) => d.clientDraftId === clientDraftId && st.draftMeta.get(d.id)?.ownerCode === p.user.userCode);
    if (existing) fail("CONFLICT", "该草稿已保存，请读取云端核对");
    const d: Draft = {
      id: ctx.sim.nextId(), version: 1, status: "ACTIVE", clientDraftId, baseRecordId: num(b.baseRecordId), baseRecordVersion: num(b.baseRecordVersion),
      businessDate: text(b.businessDate), shiftCode: text(b.shiftCode), kind: draftKind(b), payload: draftPayload(b, s.stationCode), committedRecordId: null,
    };
    st.drafts.push(d);
    st.draftMeta.set(d.id, { stationCode: s.stationCode, ownerCode: p.user.userCode, commitKeys: new Map() });
    return d;
  });
  r.put(`${S}/entry-drafts/:id`, async (ctx) => {
    writeHeader(ctx);
    const d = ownDraft(ctx);
    const p = ctx.auth();
    permitted(p, "UPDATE");
    present(ctx, p, ctx.params.stationCode);
    const b = await ctx.object();
    if (expectedVersion(b) !== d.version) fail("CONFLICT", "草稿已在其他客户端更新，请读取云端核对");
    if (d.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "草稿已转为正式台账或已撤销");
    d.payload = draftPayload(b, ctx.params.stationCode);
    d.kind = draftKind(b);
    d.businessDate = text(b.businessDate);
    d.shiftCode = text(b.shiftCode);
    d.version += 1;
    return d;
  });
  r.post(`${S}/entry-drafts/:id/discard`, async (ctx) => {
    writeHeader(ctx);
    const d = ownDraft(ctx);
    const b = await ctx.object();
    if (expectedVersion(b) !== d.version) fail("CONFLICT", "草稿已在其他客户端更新，请读取云端核对");
    if (d.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "草稿已转为正式台账或已撤销");
    d.status = "DISCARDED";
    d.version += 1;
    return d;
  });
  r.post(`${S}/entry-drafts/:id/commit`, async (ctx) => {
    writeHeader(ctx);
    const s = plant(ctx);
    const d = ownDraft(ctx);
    const p = ctx.auth();
    permitted(p, "CREATE");
    present(ctx, p, s.stationCode);
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const meta = st.draftMeta.get(d.id)!;
    const requestId = text(b.requestId);
    if (!requestId) fail("BAD_REQUEST", "缺少 requestId");
    const replay = meta.commitKeys.get(requestId);
    if (replay !== undefined) return { record: st.records.find((x) => x.id === replay), draft: d };
    if (expectedVersion(b) !== d.version) fail("CONFLICT", "草稿已在其他客户端更新，请读取云端核对");
    if (d.status !== "ACTIVE") fail("INVALID_WORKFLOW_STATE", "草稿已转为正式台账或已撤销");
    if (!st.processes.some((x) => x.stationCode === s.stationCode)) fail("VALIDATION_FAILED", "尚无生效工艺");
    const e = d.payload;
    if (!KINDS.includes(String(e.kind))) fail("VALIDATION_FAILED", "请选择有效台账类别");
    const items = (Array.isArray(e.items) ? e.items : []).map((i) => cleanItem(ctx.sim, i, e.observedAt));
    const resolved = resolveRefs(ctx.sim, st, (e.pendingEvidenceRefs as Obj[] | undefined)?.map((x) => ({ ...x, stationCode: s.stationCode })), e.observedAt);
    const all = [...items, ...resolved];
    if (all.length === 0) fail("VALIDATION_FAILED", "请至少添加一条明细");
    if (all.length > 500) fail("VALIDATION_FAILED", "每份台账最多 500 条明细");
    if (WINDOW_KINDS.includes(String(e.kind)) && (timeMs(e.windowStart) === null || timeMs(e.windowEnd) === null)) fail("VALIDATION_FAILED", "请填写统计开始和结束时间");
    const now = beijingText(ctx.sim.clock.now());
    let rec: TRecord;
    const editing = num(e.id);
    const base = editing !== null && !e.correctionOf ? st.records.find((x) => x.id === editing && x.stationCode === s.stationCode) : undefined;
    if (base) {
      if (!["DRAFT", "REJECTED", "WITHDRAWN"].includes(base.ledgerStatus) || base.confirmedBy) fail("INVALID_WORKFLOW_STATE", "台账已确认，不能修改");
      for (const k of ENTRY_WRITABLE) base[k] = k === "items" ? all : k === "pendingEvidenceRefs" ? [] : e[k] ?? null;
      base.ledgerStatus = "DRAFT";
      base.version += 1;
      base.entryBusinessDate = d.businessDate || businessDateOf(base);
      rec = base;
    } else {
      rec = { id: ctx.sim.nextId(), recordNumber: "", version: 1, kind: String(e.kind), stationCode: s.stationCode, ledgerStatus: "DRAFT", items: all } as TRecord;
      for (const k of ENTRY_WRITABLE) if (!(k in rec)) rec[k] = e[k] ?? null;
      rec.stationCode = s.stationCode;
      rec.items = all;
      rec.pendingEvidenceRefs = [];
      rec.attachments = Array.isArray(e.attachments) ? e.attachments : [];
      rec.recordNumber = `WS${now.slice(0, 10).replace(/-/g, "")}${String(rec.id).padStart(5, "0")}`;
      rec.confirmedBy = null;
      rec.createdBy = p.user.userCode;
      rec.handoverTo = e.kind === "HANDOVER" ? text((all[0]?.details as Obj)?.receiverCode) || null : null;
      rec.acceptedBy = null;
      rec.entryBusinessDate = d.businessDate || businessDateOf(rec);
      rec.shiftWindowStartAt = e.windowStart ?? null;
      st.records.push(rec);
      st.meta.set(rec.id, { orgCode: p.org?.orgCode ?? "", history: [], approvalId: null });
    }
    for (const i of resolved) st.imported.set(String(i.sourceKey), rec.id);
    st.meta.get(rec.id)!.history.push(snapshot(rec, now));
    d.status = "COMMITTED";
    d.version += 1;
    d.committedRecordId = rec.id;
    meta.commitKeys.set(requestId, rec.id);
    return { record: rec, draft: d };
  });

  // records
  r.get(`${S}/records`, (ctx) => {
    const s = plant(ctx);
    const q = ctx.query;
    const st = treatmentStore(ctx.sim);
    return pageOf(filtered(ctx.sim, st, s.stationCode, q).reverse(), pageRequest(q));
  });
  r.get(`${S}/records/:id`, (ctx) => (plant(ctx), findRecord(ctx, treatmentStore(ctx.sim), ctx.params.id)));
  r.get(`${S}/records/:id/history`, (ctx) => {
    plant(ctx);
    const st = treatmentStore(ctx.sim);
    const rec = findRecord(ctx, st, ctx.params.id);
    return st.meta.get(rec.id)!.history.slice().reverse();
  });
  r.post(`${S}/records`, async (ctx) => {
    writeHeader(ctx);
    fail("VALIDATION_FAILED", "请通过填写草稿转为正式台账");
  });
  r.put(`${S}/records/:id`, async (ctx) => {
    writeHeader(ctx);
    fail("VALIDATION_FAILED", "请通过填写草稿修改台账");
  });
  r.post(`${S}/records/:id/approval-context`, async (ctx) => {
    writeHeader(ctx);
    plant(ctx);
    const st = treatmentStore(ctx.sim);
    const rec = findRecord(ctx, st, ctx.params.id);
    const meta = st.meta.get(rec.id)!;
    if (!meta.approvalId) fail("RESOURCE_NOT_FOUND", "该台账尚未提交审核");
    return { approvalId: meta.approvalId };
  });
  r.post(`${S}/records/:id/:action`, async (ctx) => {
    writeHeader(ctx);
    const s = plant(ctx);
    const p = ctx.auth();
    const st = treatmentStore(ctx.sim);
    const rec = findRecord(ctx, st, ctx.params.id);
    const b = await ctx.object();
    const action = ctx.params.action;
    if (!["confirm", "submit", "void", "handover-accept", "handover-recall"].includes(action)) fail("NOT_FOUND");
    present(ctx, p, s.stationCode);
    if (expectedVersion(b) !== rec.version) fail("CONFLICT", "台账已被他人更新，请刷新后重试");
    const reason = text(b.reason);
    const me = p.user.userCode;
    const open = ["DRAFT", "REJECTED", "WITHDRAWN"].includes(rec.ledgerStatus);
    const handoverOpen = rec.kind === "HANDOVER" && !!rec.confirmedBy && !rec.acceptedBy && rec.ledgerStatus !== "VOID";
    const state = () => fail("INVALID_WORKFLOW_STATE", "当前状态不允许该操作");
    switch (action) {
      case "confirm":
        permitted(p, "CONFIRM");
        if (!open || rec.confirmedBy) state();
        rec.confirmedBy = me;
        rec.ledgerStatus = "CONFIRMED";
        break;
      case "submit":
        permitted(p, "SUBMIT");
        if (!["CONFIRMED", "COMPLETED"].includes(rec.ledgerStatus) || (rec.kind === "HANDOVER" && !rec.acceptedBy)) state();
        rec.ledgerStatus = "PENDING";
        st.meta.get(rec.id)!.approvalId = openApproval(ctx.sim, rec, p, reason).approvalId;
        break;
      case "handover-accept":
        permitted(p, "ACCEPT");
        if (!handoverOpen || rec.handoverTo !== me) state();
        rec.acceptedBy = me;
        break;
      case "handover-recall":
        permitted(p, "CONFIRM");
        if (!handoverOpen || rec.createdBy !== me) state();
        if (!reason) fail("VALIDATION_FAILED", "请填写作废/撤回原因");
        rec.confirmedBy = null;
        rec.ledgerStatus = "WITHDRAWN";
        break;
      case "void":
        permitted(p, "UPDATE");
        if (!["APPROVED", "REVIEWED"].includes(rec.ledgerStatus)) state();
        if (!reason) fail("VALIDATION_FAILED", "请填写作废/撤回原因");
        rec.ledgerStatus = "VOID";
        break;
    }
    rec.version += 1;
    st.meta.get(rec.id)!.history.push(snapshot(rec, beijingText(ctx.sim.clock.now())));
    return rec;
  });

  // items
  r.get(`${S}/items/:itemId/record`, (ctx) => {
    const s = plant(ctx);
    const st = treatmentStore(ctx.sim);
    const rec = st.records.find((x) => x.stationCode === s.stationCode && x.items.some((i) => String(i.id) === ctx.params.itemId));
    if (!rec) fail("RESOURCE_NOT_FOUND", "明细不存在");
    return recordView(ctx.sim, st, rec!);
  });
  r.get(`${S}/items/:itemId/maintenance`, (ctx) => {
    plant(ctx);
    return treatmentStore(ctx.sim).maintenance.get(ctx.params.itemId) ?? null;
  });
  r.post(`${S}/items/:itemId/maintenance`, async (ctx) => {
    writeHeader(ctx);
    const s = plant(ctx);
    const p = ctx.auth();
    permitted(p, "CREATE");
    present(ctx, p, s.stationCode);
    const b = await ctx.object();
    const st = treatmentStore(ctx.sim);
    const rec = st.records.find((x) => x.stationCode === s.stationCode && x.items.some((i) => String(i.id) === ctx.params.itemId));
    if (!rec) fail("RESOURCE_NOT_FOUND", "明细不存在");
    const item = rec!.items.find((i) => String(i.id) === ctx.params.itemId)!;
    const d = (item.details ?? {}) as Obj;
    if (rec!.kind !== "OPERATION" || !rec!.confirmedBy || !(d.state === "FAULT" || d.result === "ABNORMAL")) fail("INVALID_WORKFLOW_STATE", "仅已确认的故障或异常明细可登记异常");
    if (!["LOW", "MEDIUM", "HIGH", "CRITICAL"].includes(text(b.exceptionLevel)) || !text(b.description)) fail("VALIDATION_FAILED", "请选择异常等级并填写现场问题描述");
    const existing = st.maintenance.get(ctx.params.itemId);
    if (existing) return existing;
    const id = ctx.sim.nextId();
    const link = { exceptionId: id, exceptionNumber: `YC${beijingText(ctx.sim.clock.now()).slice(0, 10).replace(/-/g, "")}${String(id).padStart(5, "0")}`, repairId: d.state === "FAULT" ? ctx.sim.nextId() : null };
    st.maintenance.set(ctx.params.itemId, link);
    return link;
  });

  r.get(`${S}/handover-receivers`, (ctx) => {
    const s = plant(ctx);
    return ctx.sim.data.users
      .filter((u) => u.status === "ACTIVE" && u.memberships.some((o) => o === s.operatorCode || o === s.orgCode) && u.roles.some((x) => ["ROLE_ENGINEER", "ROLE_OPERATOR", "ROLE_STATION_MANAGER"].includes(x)))
      .map((u) => ({ userCode: u.userCode, realName: u.realName }));
  });
  r.get(`${S}/plan-projects`, (ctx) => {
    plant(ctx);
    const kind = text(ctx.query.get("requiredLedgerKind"));
    const all = [
      { projectCode: "RUN-CHECK", projectName: "设备运行检查", requiredLedgerKind: "OPERATION" },
      { projectCode: "FLOW-READ", projectName: "进出水表计抄读", requiredLedgerKind: "FLOW" },
      { projectCode: "WQ-MANUAL", projectName: "人工水质测量", requiredLedgerKind: "WATER_QUALITY" },
    ];
    return all.filter((x) => !kind || x.requiredLedgerKind === kind);
  });

  r.get(`${S}/timeline`, (ctx) => {
    const s = plant(ctx);
    const st = treatmentStore(ctx.sim);
    return st.records.filter((x) => x.stationCode === s.stationCode).slice(-500).reverse().map((x) => ({
      type: "TREATMENT", id: x.id, recordNumber: x.recordNumber, kind: x.kind, ledgerStatus: x.ledgerStatus, occurredAt: x.observedAt, repairId: null,
    }));
  });
  r.get(`${S}/summary`, (ctx) => {
    const s = plant(ctx);
    const st = treatmentStore(ctx.sim);
    const from = timeMs(ctx.query.get("from")) ?? -Infinity;
    const to = timeMs(ctx.query.get("to")) ?? Infinity;
    const groups = new Map<string, Obj>();
    for (const rec of st.records) {
      if (rec.stationCode !== s.stationCode || !["APPROVED", "REVIEWED"].includes(rec.ledgerStatus)) continue;
      const at = timeMs(rec.observedAt);
      if (at === null || at < from || at > to) continue;
      for (const i of rec.items) {
        const d = (i.details ?? {}) as Obj;
        const key = [rec.kind, i.targetCode, d.direction ?? d.energyType ?? "", d.meterCode ?? "", d.meterScope ?? "", i.unit].join("|");
        const g = groups.get(key) ?? { kind: rec.kind, targetCode: i.targetCode, dimension: d.direction ?? d.energyType ?? null, meterCode: d.meterCode ?? null, meterScope: d.meterScope ?? null, amount: 0, unit: i.unit, itemCount: 0 };
        g.amount = Number(g.amount) + (num(i.value) ?? 0);
        g.itemCount = Number(g.itemCount) + 1;
        groups.set(key, g);
      }
    }
    return { overlapExcluded: 0, partialWindowExcluded: 0, groups: [...groups.values()] };
  });

  r.get(`${S}/export`, (ctx) => {
    const s = plant(ctx);
    const p = ctx.auth();
    permitted(p, "EXPORT");
    const rows = filtered(ctx.sim, treatmentStore(ctx.sim), s.stationCode, ctx.query);
    const cell = (v: unknown) => { const t = v == null ? "" : String(v); return /[",\n]/.test(t) ? `"${t.replace(/"/g, '""')}"` : t; };
    const lines = [["台账编号", "类别", "班次", "记录时间", "状态", "明细数"].join(",")];
    for (const x of rows) lines.push([x.recordNumber, x.kind, x.shiftCode, x.observedAt, x.ledgerStatus, x.items.length].map(cell).join(","));
    const body = Buffer.from("\uFEFF" + lines.join("\r\n") + "\r\n", "utf8");
    ctx.res.writeHead(200, {
      "Content-Type": "text/csv;charset=UTF-8", "Content-Length": String(body.length),
      "Content-Disposition": `attachment; filename*=UTF-8''${encodeURIComponent(`${s.stationCode}-污水处理台账.csv`)}`,
    });
    ctx.res.end(ctx.method === "HEAD" ? undefined : body);
    return HANDLED;
  });

  // candidates
  r.get(`${T}/water-candidates`, (ctx) => {
    const q = ctx.query;
    const stationCode = text(q.get("stationCode"));
    requireStation(ctx, stationCode);
    const from = timeMs(q.get("from"));
    const to = timeMs(q.get("to"));
    if (!text(q.get("pointCode")) || !text(q.get("factorCode")) || from === null || to === null || from >= to) fail("BAD_REQUEST", "请选择测点、因子和有效的起止时间");
    return waterRows(ctx.sim, treatmentStore(ctx.sim), { stationCode, pointCode: text(q.get("pointCode")), factorCode: text(q.get("factorCode")), from: from!, to: to! });
  });
  r.get(`${T}/lab-candidates`, (ctx) => {
    const q = ctx.query;
    const stationCode = text(q.get("stationCode"));
    requireStation(ctx, stationCode);
    if (!text(q.get("pointCode")) || !text(q.get("sampleNumber"))) fail("BAD_REQUEST", "请选择测点并填写样品编号");
    return labRows(ctx.sim, treatmentStore(ctx.sim), stationCode, text(q.get("pointCode")), text(q.get("sampleNumber")));
  });
  // Direct import checks the rows and answers them; the page adds them to a draft instead.
  r.post(`${T}/water-candidates/import`, async (ctx) => importCheck(ctx, "ONLINE"));
  r.post(`${T}/lab-candidates/import`, async (ctx) => importCheck(ctx, "LAB"));
}

async function importCheck(ctx: Ctx, kind: "ONLINE" | "LAB"): Promise<unknown> {
  writeHeader(ctx);
  const p = ctx.auth();
  permitted(p, "CREATE");
  const b = await ctx.object();
  const stationCode = text(b.stationCode);
  requireStation(ctx, stationCode);
  present(ctx, p, stationCode);
  const ids = Array.isArray(b.candidateIds) ? b.candidateIds.map(String) : [];
  if (!ids.length) fail("VALIDATION_FAILED", "请选择来源");
  const st = treatmentStore(ctx.sim);
  const rows = kind === "LAB" ? labRows(ctx.sim, st, stationCode, text(b.pointCode)) : waterRows(ctx.sim, st, { stationCode });
  return ids.map((id) => {
    const row = rows.find((x) => String(x.candidateId) === id);
    return { candidateId: id, eligible: !!row && !!row.manualEligible && !row.alreadyImported, reason: row ? row.ineligibleReason ?? row.qualityReason ?? null : "来源不存在" };
  });
}

function filtered(sim: Sim, st: Store, stationCode: string, q: URLSearchParams): TRecord[] {
  const eq = (k: string, v: unknown) => { const want = q.get(k); return !want || want === v; };
  const from = timeMs(q.get("from"));
  const to = timeMs(q.get("to"));
  return st.records.filter((x) => {
    if (x.stationCode !== stationCode) return false;
    recordView(sim, st, x);
    const at = timeMs(x.observedAt);
    if (from !== null && (at === null || at < from)) return false;
    if (to !== null && (at === null || at > to)) return false;
    const items = x.items;
    const itemHas = (k: string) => { const want = q.get(k); return !want || items.some((i) => i[k] === want); };
    return eq("kind", x.kind) && eq("ledgerStatus", x.ledgerStatus) && eq("shiftCode", x.shiftCode) && itemHas("unitCode") && itemHas("deviceCode")
      && (!q.get("targetCode") || items.some((i) => i.targetCode === q.get("targetCode")));
  });
}

function openApproval(sim: Sim, rec: TRecord, p: Principal, comment: string): Approval {
  const now = beijingText(sim.clock.now());
  const a: Approval = {
    approvalId: `AP${now.slice(0, 10).replace(/-/g, "")}${String(sim.nextId()).padStart(5, "0")}`, approvalTitle: `污水处理台账审核 - ${rec.recordNumber}`,
    businessType: "TREATMENT_LEDGER", businessId: rec.recordNumber, status: "PENDING", priority: "NORMAL", stationCode: rec.stationCode, submitterId: p.user.id,
    submitterCode: p.user.userCode, submitterName: p.user.realName, submitTime: now, completeTime: null, currentStep: "台账审核", totalApprovers: 1, approvedCount: 0,
    processedCount: 0, rejectedCount: 0, approvalMode: "SINGLE", approvalDescription: comment, businessData: { recordNumber: rec.recordNumber, kind: rec.kind },
    attachments: [], approveComment: null, rejectReason: null, orgCode: p.org?.orgCode ?? "", approvers: [],
    history: [{ action: "SUBMIT", operatorName: p.user.realName, comment, actionTime: now, durationMinutes: null, processedCount: 0, totalApprovers: 1 }],
  };
  sim.data.approvals.push(a);
  return a;
}

function ownDraft(ctx: Ctx): Draft {
  plant(ctx);
  const p = ctx.auth();
  const st = treatmentStore(ctx.sim);
  const d = st.drafts.find((x) => String(x.id) === ctx.params.id);
  const m = d ? st.draftMeta.get(d.id) : undefined;
  if (!d || !m || m.stationCode !== ctx.params.stationCode || m.ownerCode !== p.user.userCode) fail("RESOURCE_NOT_FOUND", "草稿不存在");
  return d!;
}

function draftKind(b: Obj): string {
  const kind = text(b.kind);
  if (!KINDS.includes(kind)) fail("VALIDATION_FAILED", "请选择有效台账类别");
  return kind;
}

function draftPayload(b: Obj, stationCode: string): Obj {
  const payload = b.payload;
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) fail("BAD_REQUEST", "缺少草稿内容");
  const e = payload as Obj;
  for (const k of Object.keys(e)) if (!ENTRY_WRITABLE.includes(k) && !SERVER_FIELDS.includes(k) && k !== "status") fail("BAD_REQUEST", `未知台账字段 ${k}`);
  if (e.stationCode !== stationCode) fail("VALIDATION_FAILED", "草稿站点与路径不一致");
  const items = Array.isArray(e.items) ? e.items : [];
  const refs = Array.isArray(e.pendingEvidenceRefs) ? e.pendingEvidenceRefs : [];
  if (items.length + refs.length > 500) fail("VALIDATION_FAILED", "每份台账最多 500 条明细");
  for (const i of items) {
    if (typeof i !== "object" || i === null) fail("BAD_REQUEST", "明细格式错误");
    for (const k of Object.keys(i as Obj)) if (!ITEM_FIELDS.includes(k)) fail("BAD_REQUEST", `未知明细字段 ${k}`);
  }
  return e;
}

const CONFIG_STORES = { templates: "templates", shifts: "shifts", plans: "plans", bindings: "bindings", rules: "rules" } as const;

async function configWrite(ctx: Ctx, which: keyof typeof CONFIG_STORES, fields: string[], id: string | null): Promise<unknown> {
  writeHeader(ctx);
  const p = ctx.auth();
  permitted(p, "CONFIGURE");
  const b = await ctx.object();
  const st = treatmentStore(ctx.sim);
  const list = st[which];
  const stationCode = text(b.stationCode) || ctx.params.stationCode || "";
  if (which !== "templates") {
    const s = requireStation(ctx, stationCode);
    if (s.stationType !== "WASTEWATER_TREATMENT") fail("BUSINESS_RULE_VIOLATION", "该站点不是污水处理站");
  }
  for (const k of Object.keys(b)) if (!fields.includes(k) && k !== "expectedVersion" && k !== "id" && k !== "version") fail("BAD_REQUEST", `未知字段 ${k}`);
  const before = id === null ? undefined : (list as ConfigRow[]).find((x) => String(x.id) === id);
  const v = (k: string) => (k in b ? b[k] : before?.[k]);
  if (which === "shifts" || which === "plans") {
    if (!text(v("code")) || !text(v("name"))) fail("VALIDATION_FAILED", "请输入编码和名称");
  }
  if (which === "bindings" && v("enabled") !== false) {
    const src = ctx.sim.data.stations.find((x) => x.stationCode === text(v("sourceStationCode")));
    if (!src || src.stationType !== "WATER" || src.stationCode === stationCode) fail("VALIDATION_FAILED", "请选择有权访问的独立水质监测站作为来源，污水处理站不能作为在线监测来源");
    requireStation(ctx, src!.stationCode);
  }
  let row: ConfigRow;
  if (id === null) {
    row = { id: ctx.sim.nextId(), version: 0 };
    for (const k of fields) row[k] = b[k] ?? null;
    if (which !== "templates") row.stationCode = stationCode;
    (list as ConfigRow[]).push(row);
  } else {
    const found = (list as ConfigRow[]).find((x) => String(x.id) === id);
    if (!found) fail("RESOURCE_NOT_FOUND", "配置不存在");
    row = found!;
    if (which !== "templates" && row.stationCode !== stationCode) fail("RESOURCE_NOT_FOUND", "配置不存在");
    if (expectedVersion(b) !== row.version) fail("CONFLICT", "配置已被他人更新，请刷新后重试");
    for (const k of fields) if (k in b) row[k] = b[k];
    row.version += 1;
  }
  return new Reply(row, { message: "配置已保存" });
}

function byStation(ctx: Ctx, rows: Obj[]): Obj[] {
  const stationCode = text(ctx.query.get("stationCode"));
  if (!stationCode) fail("BAD_REQUEST", "缺少 stationCode");
  requireStation(ctx, stationCode);
  return rows.filter((x) => x.stationCode === stationCode);
}

